/*
 * Runs a cache operation over a whole mapping, taking the range from its record, so callers pass
 * only the start address.
 */
#include "platform/task_ops.h"
#include "region.h"
#include "vkmem/mm.h"

namespace {

// The data-cache operation over the vk_pf_mm_map mapping that starts at va.
int cache_over_mapping(void *va, unsigned op)
{
    // A copy, so a concurrent unmap cannot delete it while it is read here.
    vkmem::mm_region record{};
    if (!vkmem::find_region(vkmem::Family::map, reinterpret_cast<uintptr_t>(va), &record))
        return -1;
    plat::cache_op(op, record.va, record.va + record.size);
    return 0;
}

}  // namespace

extern "C" int vk_pf_mm_cache_invalidate(void *va)
{
    return cache_over_mapping(va, plat::cache_ops::invalidate);
}

extern "C" int vk_pf_mm_cache_flush(void *va)
{
    return cache_over_mapping(va, plat::cache_ops::clean_invalidate);
}
