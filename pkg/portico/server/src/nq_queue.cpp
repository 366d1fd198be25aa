/*
 * Moves entries through one ring whose header words the other side can change at any time. Both
 * drain and put have usable_count check the slot count and the gate's own index_, use the slot at
 * index_, and then advance it. index_ moves only once an entry was accepted or written. reported_
 * keeps a lasting header fault to one log line.
 */
#include "nq_queue.h"

#include "vklog/log.h"

namespace portico {

Nq_queue::Nq_queue(unsigned part_number, uint8_t *part, uint32_t part_size)
    : part_number_(part_number), header_(part), part_size_(part_size)
{}

void Nq_queue::report(const char *what, uint64_t value, uint64_t limit)
{
    if (reported_)
        return;
    reported_ = true;
    vk_pf_log_err("queue %u: %s %llu out of range (limit %llu)\n", part_number_, what,
                  static_cast<unsigned long long>(value), static_cast<unsigned long long>(limit));
}

std::optional<uint64_t> Nq_queue::usable_count()
{
    const uint64_t count = nq::read_header_word(header_, nq::off_slot_count);
    const uint64_t max = nq::max_slot_count(part_size_);
    if (count == 0 || count > max) {
        report("slot count", count, max);
        return std::nullopt;
    }
    // A count made smaller since the last round can leave the gate's index
    // behind the end of the ring.
    if (static_cast<uint64_t>(index_) >= count) {
        report("gate index", static_cast<uint64_t>(index_), count);
        return std::nullopt;
    }
    return count;
}

bool Nq_queue::pending(uint64_t count)
{
    const uint64_t producer = nq::read_header_word(header_, nq::off_producer);
    if (producer >= count) {
        report("producer index", producer, count);
        return false;
    }
    // Count, index and producer have all passed here, so a later fault is logged again.
    reported_ = false;
    return producer != static_cast<uint64_t>(index_);
}

void Nq_queue::advance(uint64_t count)
{
    // With count 4, index 3 wraps to 0; count is non-zero because usable_count passed it.
    index_ = static_cast<int32_t>((static_cast<uint64_t>(index_) + 1) % count);
}

unsigned Nq_queue::drain(const std::function<bool(const Nq_entry &)> &handle)
{
    // One round takes at most one ring's worth, so a producer index that
    // never settles cannot hold the dispatch thread.
    const uint64_t limit = usable_count().value_or(0);
    unsigned taken = 0;
    while (taken < limit) {
        // Checked again for each entry, as the header may have changed while handle ran.
        const auto count = usable_count();
        if (!count || !pending(*count))
            break;
        const Nq_entry entry = nq::read_slot(header_, static_cast<uint64_t>(index_));
        // index_ stays put, so the next round offers the same entry again.
        if (!handle(entry))
            break;
        advance(*count);
        ++taken;
    }
    return taken;
}

bool Nq_queue::put(const Nq_entry &entry)
{
    const auto count = usable_count();
    if (!count)
        return false;
    reported_ = false;
    nq::write_slot(header_, static_cast<uint64_t>(index_), entry);
    advance(*count);
    // Published last: an index ahead of its slot would announce an entry not yet written.
    nq::write_header_word(header_, nq::off_producer, static_cast<uint64_t>(int64_t{index_}));
    return true;
}

}  // namespace portico
