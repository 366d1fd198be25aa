// The normal world's shared pool: registered and mapped once; every request
// block and memory reference of a client request lies inside it.
#pragma once

#include <cstdint>

namespace VraMgmt {

struct Shm_pool {
    uint64_t pa;
    uint32_t size;
    uint8_t *va;
};

// The registered pool, or null.
const Shm_pool *shm_pool();

// Maps [pa, pa + size) as the pool, once; a second registration is refused.
void register_shm_pool(uint64_t pa, uint32_t size);

// Whether [pa, pa + len) is not empty, does not wrap and lies in the pool.
bool is_in_shm_pool(uint64_t pa, uint64_t len);

// The loader's address of pa, which lies in the pool.
uint8_t *pool_address(uint64_t pa);

}  // namespace VraMgmt
