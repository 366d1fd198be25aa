// The RPMB space pool: byte ranges of the per-TA pool partition handed out in
// units of 2^shift bytes, from the top of the area down. Ranges form one list
// after a sentinel, ordered by falling unit start; the sentinel stands at the
// top of the area, so every gap lies between a range and the one above it
// and the first gap that fits is the highest one. The server uses top-down
// mode only, and only that mode is offered.
#pragma once

#include <cstdint>

namespace blockstore {

struct rpmb_pool;

struct rpmb_pool_range {
    rpmb_pool *owner = nullptr;
    rpmb_pool_range *next = nullptr;
    uint32_t unit_start = 0;  // relative to the pool's base
    uint32_t unit_count = 0;
};

struct rpmb_pool {
    rpmb_pool_range *head = nullptr;  // the sentinel
    uint32_t base = 0;
    uint32_t end = 0;
    uint32_t flags = 0;
    uint8_t shift = 0;
};

namespace pool_flags {
inline constexpr uint32_t top_down = 1;
}

// Base = start rounded up to a unit, end rounded down to one. 1, or 0 for no
// pool, flags without top_down, an area without a whole unit or no memory for
// the sentinel.
int rpmb_pool_init(rpmb_pool *pool, uint32_t start, uint32_t end, uint8_t shift, uint32_t flags);
// A new range of ceil(size / unit) units directly below the upper end of the
// highest gap that holds it; null when none does.
rpmb_pool_range *rpmb_pool_alloc(rpmb_pool *pool, uint32_t size);
// A new range covering exactly the units of [address, address + size); null
// for size 0, a range that leaves the area or overlaps a range.
rpmb_pool_range *rpmb_pool_reserve(rpmb_pool *pool, uint32_t address, uint32_t size);
// Unlinks and frees the range; one that is not in its pool's list is left alone.
void rpmb_pool_free(rpmb_pool_range *range);
// Frees every range and the sentinel.
void rpmb_pool_destroy(rpmb_pool *pool);
// The range holding the address's unit; null outside [base, end] or in a gap.
rpmb_pool_range *rpmb_pool_find(rpmb_pool *pool, uint32_t address);
uint32_t rpmb_pool_node_start(const rpmb_pool_range *range);
uint32_t rpmb_pool_node_size(const rpmb_pool_range *range);
int rpmb_pool_contains(const rpmb_pool *pool, uint32_t address);
int rpmb_pool_empty(const rpmb_pool *pool);

}  // namespace blockstore
