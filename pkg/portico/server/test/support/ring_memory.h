// Queue memory for the ring tests, written the way a (possibly hostile)
// normal world writes it.
#pragma once

#include <cstdint>
#include <vector>

#include "portico/nq_layout.h"

namespace gate_test {

namespace nq = portico::nq;

// Three equal parts in one zero-filled buffer. Nothing here checks a count or an index, so a test
// can write values that break the ring's rules.
class Ring_memory {
public:
    // The 64-bit factor keeps large parts from wrapping: 3 * 0x60000000 is 0x120000000.
    explicit Ring_memory(uint32_t part_size) : part_size_(part_size), bytes_(uint64_t{3} * part_size, 0) {}

    uint8_t *base() { return bytes_.data(); }
    uint64_t size() const { return bytes_.size(); }
    uint32_t part_size() const { return part_size_; }
    // n must be 0 to 2; with parts of 4096 bytes, part 2 starts at byte 8192.
    uint8_t *part(unsigned n) { return bytes_.data() + uint64_t{n} * part_size_; }

    void set_count(unsigned part_no, uint64_t count)
    {
        nq::write_header_word(part(part_no), nq::off_slot_count, count);
    }
    void set_producer(unsigned part_no, uint64_t index)
    {
        nq::write_header_word(part(part_no), nq::off_producer, index);
    }
    uint64_t producer(unsigned part_no) { return nq::read_header_word(part(part_no), nq::off_producer); }

    // Leaves the producer index alone; set_producer moves it separately.
    void write_slot(unsigned part_no, uint64_t index, const nq::Nq_entry &e)
    {
        nq::write_slot(part(part_no), index, e);
    }
    nq::Nq_entry read_slot(unsigned part_no, uint64_t index) { return nq::read_slot(part(part_no), index); }

private:
    uint32_t part_size_;
    std::vector<uint8_t> bytes_;
};

// A request entry that names its sequence number in every field.
inline nq::Nq_entry numbered_entry(uint64_t n, uint64_t command = 0x47)
{
    // For n = 5 the cookie is 0x1005 and param0 0x2005. The unused bytes keep only the low 8 bits
    // of n.
    nq::Nq_entry e;
    e.command = command;
    e.sub_command = n;
    e.cookie = 0x1000 + n;
    e.param0 = 0x2000 + n;
    e.param1 = 0x3000 + n;
    e.param2 = 0x4000 + n;
    e.unused.fill(static_cast<uint8_t>(n));
    return e;
}

}  // namespace gate_test
