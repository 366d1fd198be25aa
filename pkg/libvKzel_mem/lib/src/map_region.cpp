/*
 * Maps a physical range as a row of equally sized, naturally aligned chunks inside one reserved
 * virtual area. The chunk size and count are worked out first, then the area is reserved, and then
 * each chunk takes two calls to the named service: a prepare that yields a token and a map that
 * redeems it. If a chunk fails, the earlier ones are detached and the area is freed, so a mapping
 * exists as a whole or not at all.
 */
#include "platform/env.h"
#include "platform/ipc.h"
#include "platform/region.h"
#include "region.h"
#include "vklog/log.h"

namespace vkmem {
namespace {

constexpr uint32_t min_order = 12;  // a page
constexpr uint32_t max_order = 25;  // 32 MiB chunks
// Covers beyond a 32-bit address space are refused.
constexpr uint64_t max_cover = uint64_t{1} << 32;

enum Opcode : uint32_t { op_prepare = 0, op_map = 1 };

// base is a multiple of the chunk size 1 << order, and length is a whole number of chunks.
struct Cover {
    uint32_t order;
    uint64_t base;
    uint64_t length;
};

// unit must be a power of two, or the mask is wrong: 0x1800 with unit 0x1000 gives 0x2000.
uint64_t round_up(uint64_t value, uint64_t unit)
{
    return (value + unit - 1) & ~(unit - 1);
}

// Naturally aligned chunks of one size that cover [pa, pa + size).
Cover cover_of(uint64_t pa, uint32_t size)
{
    Cover c{min_order, 0, 0};
    while (c.order < max_order && (uint64_t{1} << c.order) < size)
        ++c.order;
    // Grows the chunk until one holds the range. For pa 0x40001800 and size 0x1000, orders 12 and
    // 13 both end at 0x40002000, short of 0x40002800; order 14 covers it from 0x40000000.
    for (;;) {
        const uint64_t chunk = uint64_t{1} << c.order;
        c.base = pa & ~(chunk - 1);
        c.length = round_up(size, chunk);
        if (c.base + c.length >= pa + size || c.order == max_order)
            break;
        ++c.order;
    }
    // At the largest order an unaligned start can still leave the tail uncovered. One more chunk
    // is enough, because base lies less than a chunk below pa.
    if (c.base + c.length < pa + size)
        c.length += uint64_t{1} << max_order;
    return c;
}

// The two requests that map one chunk into its receive window.
int do_map_operate(plat::Cap service, uint64_t pa, uintptr_t va, uint32_t order, uint32_t flags)
{
    // Stays -1 when the capability is invalid, so that case is logged and returned like a failed
    // call.
    int err = -1;
    if (service.is_valid()) {
        uint32_t *mr = plat::utcb().mr;
        mr[0] = op_prepare;
        mr[1] = 0;
        mr[2] = static_cast<uint32_t>(pa);
        mr[3] = static_cast<uint32_t>(pa >> 32);
        mr[4] = flags;
        mr[5] = order;
        err = plat::ipc_result(plat::call(service, plat::Msgtag(0, 6)));
        if (err == 0) {
            // Saved first, because the next request overwrites the message register that holds the
            // token.
            const uint32_t token = mr[0];
            mr[0] = op_map;
            mr[1] = 0;
            mr[2] = token;
            mr[3] = order;
            mr[4] = flags;
            mr[5] = order;
            plat::utcb().br[0] = plat::Rcv_window::for_mem(va, order);
            const plat::Msgtag reply = plat::call(service, plat::Msgtag(0, 6));
            err = plat::ipc_result(reply);
            // Success without the map item would leave the chunk unmapped.
            if (err == 0 && reply.items() == 0)
                err = -22;
        }
    }
    if (err != 0)
        vk_pf_log_err("do_map failed. err=%d\n\n", err);
    return err;
}

int do_map(const char *name, uint64_t pa, uintptr_t va, uint32_t order, uint32_t flags)
{
    const plat::Cap service = plat::env().get_cap(name);
    if (!service.is_valid())
        vk_pf_log_err("do_map: fail to get server cap[%s]\n\n", name);
    return do_map_operate(service, pa, va, order, flags);
}

// Takes the chunks out of the address space; the area stays reserved.
void unmap_chunks(uintptr_t area, uint32_t order, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        plat::rm_detach(reinterpret_cast<void *>(area + (uintptr_t{i} << order)));
}

}  // namespace

// The address recorded for the caller is that of pa, not of the area: pa 0x40000800 with base
// 0x40000000 gives area + 0x800.
int map_region(const char *service, uint64_t pa, uint32_t size, uint32_t flags, mm_region *record)
{
    const Cover cover = cover_of(pa, size);
    void *area_ptr = nullptr;
    const int reserved =
        cover.length > max_cover ? -12 : plat::rm_reserve_area(&area_ptr, cover.length, cover.order);
    if (reserved != 0) {
        vk_pf_log_err("reserve area failed! err=%d\n\n", reserved);
        return -2;
    }
    const uintptr_t area = reinterpret_cast<uintptr_t>(area_ptr);
    const uint32_t chunks = static_cast<uint32_t>(cover.length >> cover.order);
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint64_t offset = uint64_t{i} << cover.order;
        const int err = do_map(service, cover.base + offset, area + offset, cover.order, flags);
        if (err != 0) {
            // Chunk i itself was not mapped, so only chunks 0 to i - 1 are detached, before their
            // area is freed.
            unmap_chunks(area, cover.order, i);
            vk_pf_log_err("map memory failed! err=%d\n\n", err);
            plat::rm_free_area(area_ptr);
            return -3;
        }
    }
    *record =
        mm_region{nullptr, nullptr,     pa,         size, area + static_cast<uintptr_t>(pa - cover.base),
                  flags,   cover.order, cover.base, area, chunks};
    return 0;
}

void unmap_region(const mm_region &record)
{
    unmap_chunks(record.area, record.order, record.chunks);
    plat::rm_free_area(reinterpret_cast<void *>(record.area));
}

}  // namespace vkmem
