// Mapping records and the steps of a map call.
#pragma once

#include <cstdint>

namespace vkmem {

// One successful map call.
struct mm_region {
    mm_region *next;
    mm_region *prev;
    uint64_t pa;
    uint32_t size;
    uintptr_t va;
    uint32_t flags;  // request flags sent to the service
    uint32_t order;  // log2 of the chunk size
    uint64_t base;   // pa rounded down to the chunk size
    uintptr_t area;  // start of the reserved virtual area
    uint32_t chunks;
};

// The three families of calls, each with its own list.
enum class Family { map, map_ex, map_ns };

// Fills record with a mapping of [pa, pa + size) made through the named
// service. 0, -2 (no area) or -3 (a chunk failed).
int map_region(const char *service, uint64_t pa, uint32_t size, uint32_t flags, mm_region *record);
// Undoes map_region.
void unmap_region(const mm_region &record);

// List operations, safe from any thread.
void insert_region(Family family, mm_region *record);
// Unlinks and returns the record whose va is exactly va, or null.
mm_region *take_region(Family family, uintptr_t va);
// Copies the record whose va is exactly va; false when there is none.
bool find_region(Family family, uintptr_t va, mm_region *out);

}  // namespace vkmem
