/*
 * Hands out unit ranges of an address area from a singly linked list that starts with a sentinel
 * and runs downward. Init places the sentinel one unit past the last usable one; alloc and reserve
 * then look for a free gap and link a new range below its upper neighbour through insert_below.
 * Ranges count in units from the pool's base, and the node functions turn them back into addresses
 * and bytes. The pool owns its ranges, so a pointer to one is dead after free or destroy. There is
 * no locking here.
 */
#include "rpmb_pool.h"

#include <new>

namespace blockstore {
namespace {

// Rounds up in 64 bits, so that adding unit - 1 to a large size cannot wrap. With shift 8, 300
// bytes give (300 + 255) >> 8 = 2 units.
uint64_t units_for(uint64_t bytes, uint8_t shift)
{
    return (bytes + (uint64_t{1} << shift) - 1) >> shift;
}

// Does not check the space: the caller has already shown that the units are free and lie between
// upper and upper->next, which keeps the list in falling order. When memory runs out the list is
// unchanged.
rpmb_pool_range *insert_below(rpmb_pool_range *upper, uint32_t unit_start, uint32_t unit_count)
{
    auto *r = new (std::nothrow) rpmb_pool_range;
    if (r == nullptr)
        return nullptr;
    r->owner = upper->owner;
    r->unit_start = unit_start;
    r->unit_count = unit_count;
    r->next = upper->next;
    upper->next = r;
    return r;
}

}  // namespace

int rpmb_pool_init(rpmb_pool *pool, uint32_t start, uint32_t end, uint8_t shift, uint32_t flags)
{
    if (pool == nullptr || (flags & pool_flags::top_down) == 0 || shift >= 32)
        return 0;
    const uint64_t unit = uint64_t{1} << shift;
    // With shift 8, start 0x1234 and end 0x5678 become base 0x1300 and top 0x5600. The 64-bit sum
    // keeps a start near 4 GiB from wrapping to a low base.
    const uint64_t base = (uint64_t{start} + unit - 1) & ~(unit - 1);
    const uint64_t top = uint64_t{end} & ~(unit - 1);
    if (top <= base)
        return 0;
    auto *sentinel = new (std::nothrow) rpmb_pool_range;
    if (sentinel == nullptr)
        return 0;
    pool->base = static_cast<uint32_t>(base);
    pool->end = static_cast<uint32_t>(top);
    pool->flags = flags;
    pool->shift = shift;
    sentinel->owner = pool;
    // The number of whole units in the area: for base 0x1300, top 0x5600 and shift 8 it is 0x43,
    // so the usable units are 0 to 0x42. The sentinel's unit_count stays 0, as it occupies
    // nothing.
    sentinel->unit_start = static_cast<uint32_t>(((top - 1 - base) >> shift) + 1);
    pool->head = sentinel;
    return 1;
}

rpmb_pool_range *rpmb_pool_alloc(rpmb_pool *pool, uint32_t size)
{
    if (pool == nullptr || pool->head == nullptr)
        return nullptr;
    const uint64_t units = units_for(size, pool->shift);
    rpmb_pool_range *upper = pool->head;
    for (rpmb_pool_range *lower = upper->next; lower != nullptr; upper = lower, lower = lower->next) {
        // Free units between the end of lower and the start of upper; neighbours that touch give
        // 0. With the sentinel at 0x43 and a range of 2 units at 0x41, the gap is 0 and the search
        // moves down.
        const uint64_t gap = upper->unit_start - (uint64_t{lower->unit_start} + lower->unit_count);
        if (gap >= units)
            return insert_below(upper, static_cast<uint32_t>(upper->unit_start - units),
                                static_cast<uint32_t>(units));
    }
    // The gap below the lowest range reaches down to unit 0.
    if (units > upper->unit_start)
        return nullptr;
    return insert_below(upper, static_cast<uint32_t>(upper->unit_start - units),
                        static_cast<uint32_t>(units));
}

rpmb_pool_range *rpmb_pool_reserve(rpmb_pool *pool, uint32_t address, uint32_t size)
{
    if (pool == nullptr || pool->head == nullptr || size == 0 || address < pool->base ||
        uint64_t{address} + size > UINT32_MAX)
        return nullptr;
    const uint64_t offset = address - pool->base;
    const uint64_t first = offset >> pool->shift;
    // One past the last unit touched. With shift 8, offset 0x80 and size 0x100, first is 0 and
    // end_unit is (0x17F >> 8) + 1 = 2, so both partly covered units are taken whole.
    const uint64_t end_unit = ((offset + size - 1) >> pool->shift) + 1;
    if ((end_unit << pool->shift) - 1 > uint64_t{pool->end} - pool->base)
        return nullptr;
    // upper: the last range that starts at or above end_unit; below it the
    // ranges start under end_unit, and the first of them must end by first.
    rpmb_pool_range *upper = pool->head;
    while (upper->next != nullptr && upper->next->unit_start >= end_unit)
        upper = upper->next;
    const rpmb_pool_range *lower = upper->next;
    // Checking this one range is enough: those further down the list end at or below its start.
    if (lower != nullptr && uint64_t{lower->unit_start} + lower->unit_count > first)
        return nullptr;
    return insert_below(upper, static_cast<uint32_t>(first), static_cast<uint32_t>(end_unit - first));
}

void rpmb_pool_free(rpmb_pool_range *range)
{
    if (range == nullptr || range->owner == nullptr || range->owner->head == nullptr)
        return;
    // The search starts at the sentinel and compares only what follows it, so the sentinel itself
    // cannot be freed here.
    for (rpmb_pool_range *prev = range->owner->head; prev->next != nullptr; prev = prev->next)
        if (prev->next == range) {
            prev->next = range->next;
            delete range;
            return;
        }
}

void rpmb_pool_destroy(rpmb_pool *pool)
{
    if (pool == nullptr)
        return;
    for (rpmb_pool_range *r = pool->head; r != nullptr;) {
        // next must be read before the delete.
        rpmb_pool_range *next = r->next;
        delete r;
        r = next;
    }
    // A null head makes alloc, reserve and find return null and empty return 1 until the pool is
    // initialised again.
    pool->head = nullptr;
}

rpmb_pool_range *rpmb_pool_find(rpmb_pool *pool, uint32_t address)
{
    if (pool == nullptr || pool->head == nullptr || !rpmb_pool_contains(pool, address))
        return nullptr;
    const uint32_t unit = (address - pool->base) >> pool->shift;
    for (rpmb_pool_range *r = pool->head->next; r != nullptr; r = r->next)
        if (r->unit_start <= unit && unit - r->unit_start < r->unit_count)
            return r;
    return nullptr;
}

uint32_t rpmb_pool_node_start(const rpmb_pool_range *range)
{
    return range->owner->base + (range->unit_start << range->owner->shift);
}

uint32_t rpmb_pool_node_size(const rpmb_pool_range *range)
{
    return range->owner == nullptr ? 0 : range->unit_count << range->owner->shift;
}

int rpmb_pool_contains(const rpmb_pool *pool, uint32_t address)
{
    return pool != nullptr && pool->base <= address && address <= pool->end;
}

int rpmb_pool_empty(const rpmb_pool *pool)
{
    return pool == nullptr || pool->head == nullptr || pool->head->next == nullptr;
}

}  // namespace blockstore
