// The slot bitmap: which of the server slots (the partition gates' objects)
// are taken. Bit i of byte i / 8 is slot i; bits change by
// compare-and-exchange.
#pragma once

#include <atomic>
#include <cstdint>

namespace blockstore {

inline constexpr uint32_t svr_slot_count = 150;

struct svr_slot_bitmap {
    std::atomic<uint8_t> bytes[(svr_slot_count + 7) / 8] = {};
};

void svr_slot_set(svr_slot_bitmap &bitmap, uint32_t slot);
void svr_slot_clear(svr_slot_bitmap &bitmap, uint32_t slot);
bool svr_slot_taken(const svr_slot_bitmap &bitmap, uint32_t slot);
// The lowest free slot in [first, count), count at most svr_slot_count; -1
// when all are taken.
int svr_slot_find_free(const svr_slot_bitmap &bitmap, uint32_t count, uint32_t first);

}  // namespace blockstore
