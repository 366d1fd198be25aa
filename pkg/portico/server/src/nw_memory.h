// Ranges of normal-world memory that the normal world names by physical
// address and the gate hands on to others.
#pragma once

#include <cstdint>

namespace portico {

// Whether [pa, pa + size) is memory the normal world may hand over: the
// non-secure mapping service, which refuses secure memory, maps it. size 0
// names no memory and is never non-secure memory.
bool is_non_secure_memory(uint64_t pa, uint32_t size);

}  // namespace portico
