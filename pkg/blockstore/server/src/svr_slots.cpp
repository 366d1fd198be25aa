/*
 * Keeps the taken state of the server slots as single bits that change atomically. Setting and
 * clearing share one compare-and-exchange loop; the search only reads, so a slot it returns is not
 * reserved until the caller sets its bit.
 */
#include "svr_slots.h"

namespace blockstore {
namespace {

template <class Change>
void update(svr_slot_bitmap &bitmap, uint32_t slot, Change change)
{
    if (slot >= svr_slot_count)
        return;
    std::atomic<uint8_t> &byte = bitmap.bytes[slot / 8];
    const auto bit = static_cast<uint8_t>(1u << (slot % 8));
    uint8_t old = byte.load();
    // A failed exchange reloads old, so the change is applied again to the byte's present value
    // and a neighbour slot's update is not lost.
    while (!byte.compare_exchange_weak(old, change(old, bit))) {
    }
}

}  // namespace

void svr_slot_set(svr_slot_bitmap &bitmap, uint32_t slot)
{
    update(bitmap, slot, [](uint8_t v, uint8_t bit) { return static_cast<uint8_t>(v | bit); });
}

void svr_slot_clear(svr_slot_bitmap &bitmap, uint32_t slot)
{
    update(bitmap, slot, [](uint8_t v, uint8_t bit) { return static_cast<uint8_t>(v & ~bit); });
}

bool svr_slot_taken(const svr_slot_bitmap &bitmap, uint32_t slot)
{
    return slot < svr_slot_count && (bitmap.bytes[slot / 8].load() >> (slot % 8) & 1u) != 0;
}

int svr_slot_find_free(const svr_slot_bitmap &bitmap, uint32_t count, uint32_t first)
{
    if (count > svr_slot_count)
        count = svr_slot_count;
    // Whole bytes of taken slots are skipped; within a byte the lowest clear bit wins.
    for (uint32_t byte = first / 8; byte * 8 < count; ++byte) {
        const uint8_t bits = bitmap.bytes[byte].load();
        if (bits == 0xFF)
            continue;
        // With first 10 the scan begins at byte 1, so slots 8 and 9 still have to be passed over
        // here.
        for (uint32_t slot = byte * 8; slot < byte * 8 + 8 && slot < count; ++slot)
            if (slot >= first && (bits >> (slot % 8) & 1u) == 0)
                return static_cast<int>(slot);
    }
    return -1;
}

}  // namespace blockstore
