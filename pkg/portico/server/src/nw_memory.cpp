/*
 * Probes a physical range by mapping it as non-secure and unmapping it at once; only the outcome
 * matters.
 */
#include "nw_memory.h"

#include "vkmem/mm.h"

namespace portico {
namespace {

constexpr uint32_t map_flags = 5;

}  // namespace

bool is_non_secure_memory(uint64_t pa, uint32_t size)
{
    void *va = nullptr;
    if (size == 0 || vk_pf_mm_map_ns(pa, size, map_flags, &va) != 0)
        return false;
    vk_pf_mm_unmap_ns(va);
    return true;
}

}  // namespace portico
