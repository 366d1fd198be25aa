/*
 * Checks a map call's range, has the chunks mapped and files the resulting record in its family's
 * list; the unmap calls take that record out again and undo the mapping. The list owns a record
 * from insertion until an unmap takes it, and the caller's address is the key for finding it.
 */
#include <new>

#include "region.h"
#include "vklog/log.h"
#include "vkmem/mm.h"

namespace {

using vkmem::Family;
using vkmem::mm_region;

// Highest physical address (35 bits) that a mapping may touch.
constexpr uint64_t max_pa = 0x7FFFFFFFFull;

int addr_is_invalid(uint64_t pa)
{
    vk_pf_log_err("Input physical addr is invalid[0x%llx]\n\n", static_cast<unsigned long long>(pa));
    return -1;
}

const char *service_of(Family family)
{
    return family == Family::map_ns ? "memory_client_ns" : "memory_client";
}

// The service's request flags for the caller's flag bits.
uint32_t request_flags(Family family, uint32_t flags)
{
    // Caller flags 5 become 0x6, or 0x46 for map_ns, which has 0x40 set whatever the caller
    // passes.
    uint32_t r = 0;
    if (flags & (1u << 0))
        r |= 0x2;
    if (flags & (1u << 2))
        r |= 0x4;
    if (family != Family::map_ns && (flags & (1u << 7)))
        r |= 0x80;
    if (family == Family::map_ns || (family == Family::map_ex && (flags & (1u << 6))))
        r |= 0x40;
    return r;
}

int map(Family family, uint64_t pa, uint32_t size, uint32_t flags, void **va)
{
    if (size == 0)
        return -22;
    // The whole range must lie below the limit, not only its start.
    if (pa > max_pa)
        return addr_is_invalid(pa);
    // Subtracting avoids overflow, and size is not 0 here. For pa 0x7FFFFF000 the room is 0xFFF,
    // so size 0x1000 passes and 0x2000 fails.
    if (size - 1 > max_pa - pa)
        return addr_is_invalid(pa + size - 1);
    // Allocated before anything is mapped, so running out of memory leaves nothing to undo.
    auto *record = new (std::nothrow) mm_region{};
    if (record == nullptr)
        return -1;
    const int err = vkmem::map_region(service_of(family), pa, size, request_flags(family, flags), record);
    if (err != 0) {
        delete record;
        return err;
    }
    *va = reinterpret_cast<void *>(record->va);
    vkmem::insert_region(family, record);
    return 0;
}

int unmap(Family family, void *va)
{
    // Unlinking comes first: of two concurrent unmaps of one address, just one gets the record and
    // the other returns -1.
    mm_region *record = vkmem::take_region(family, reinterpret_cast<uintptr_t>(va));
    if (record == nullptr)
        return -1;
    vkmem::unmap_region(*record);
    delete record;
    return 0;
}

}  // namespace

extern "C" int vk_pf_mm_map(uint64_t pa, uint32_t size, uint32_t flags, void **va)
{
    return map(Family::map, pa, size, flags, va);
}

extern "C" int vk_pf_mm_map_ex(uint64_t pa, uint32_t size, uint32_t flags, void **va)
{
    return map(Family::map_ex, pa, size, flags, va);
}

extern "C" int vk_pf_mm_map_ns(uint64_t pa, uint32_t size, uint32_t flags, void **va)
{
    return map(Family::map_ns, pa, size, flags, va);
}

extern "C" int vk_pf_mm_unmap(void *va)
{
    return unmap(Family::map, va);
}

extern "C" int vk_pf_mm_unmap_ex(void *va)
{
    return unmap(Family::map_ex, va);
}

extern "C" int vk_pf_mm_unmap_ns(void *va)
{
    return unmap(Family::map_ns, va);
}
