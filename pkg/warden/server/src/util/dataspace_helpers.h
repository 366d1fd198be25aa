// Dataspaces of the security manager: allocated from the environment's memory
// allocator, mapped through the region manager, freed with their slot.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/cap.h"

// A mapped region that is detached when the holder is destroyed or given
// another region.
class Region_holder {
public:
    Region_holder() = default;
    ~Region_holder() { reset(); }
    Region_holder(const Region_holder &) = delete;
    Region_holder &operator=(const Region_holder &) = delete;

    void *get() const { return start_; }
    // Detaches the held region, then holds start (null: none).
    void reset(void *start = nullptr);

private:
    void *start_ = nullptr;
};

// A new dataspace of size bytes in a new slot, or the invalid capability.
plat::Cap allocate_memory(long size);
// Maps the whole dataspace at an address the region manager chooses; null on failure.
void *attach_memory(plat::Cap ds);
void detach_memory(void *addr);
// Frees the dataspace and its slot: 0, or the failure (the slot is kept).
int free_memory(plat::Cap ds);
// Maps the whole dataspace into region (detaching what it held) and gives its
// address and size. 0; -1 for an invalid capability; the mapping's failure.
int attach_dataspace(plat::Cap *ds, void **va, uint32_t *size, Region_holder *region);

// A new dataspace of size bytes, filled through a mapping by read, which
// answers the bytes it read. 0 with the dataspace in *out (then the caller's);
// -1 when memory or the mapping fails; -2 when read answered another count
// (in *count). On failure nothing is left allocated.
int fill_new_dataspace(long size, const std::function<long(void *)> &read, plat::Cap *out, long *count);
