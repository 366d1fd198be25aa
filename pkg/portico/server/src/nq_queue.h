// The gate's descriptor of one part of the queue memory. Everything the
// normal world wrote there (slot count, producer index, entries) is read once
// into private memory and checked before use, so no access leaves the part
// however the header is set.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "portico/nq_layout.h"

namespace portico {

using nq::Nq_entry;

class Nq_queue {
public:
    // part: the part's first byte; part_size: P.
    Nq_queue(unsigned part_number, uint8_t *part, uint32_t part_size);
    Nq_queue(const Nq_queue &) = delete;
    Nq_queue &operator=(const Nq_queue &) = delete;

    // Consumer side (parts 0 and 2): hands each pending entry, copied out of
    // its slot, to handle, at most one slot count of them per round. An entry
    // that handle refuses (false) stays in the ring and ends the round.
    // Returns how many were taken.
    unsigned drain(const std::function<bool(const Nq_entry &)> &handle);

    // Producer side (part 1): writes the entry at the gate's index, then
    // publishes the advanced index. False when the header makes that unsafe.
    // The caller holds lock().
    bool put(const Nq_entry &entry);

    std::mutex &lock() { return lock_; }
    int32_t index() const { return index_; }

private:
    // The slot count if it lies in 1 .. (P - 64) / 64 and the gate's index
    // lies below it.
    std::optional<uint64_t> usable_count();
    // Whether an entry is pending: the producer index differs from the
    // gate's and lies below count.
    bool pending(uint64_t count);
    void advance(uint64_t count);
    // Logs a fault of the header once, until the header is sound again.
    void report(const char *what, uint64_t value, uint64_t limit);

    const unsigned part_number_;
    uint8_t *const header_;
    const uint32_t part_size_;
    int32_t index_ = 0;  // private to the gate, never published for parts 0 and 2
    bool reported_ = false;
    std::mutex lock_;  // part 1: taken after out_lock
};

}  // namespace portico
