/*
 * Lays call parameters out in one flat buffer and reads them back, for both ends of a call.
 * fill_buffer and read_buffer serve the side that sends the request; read_request and write_answer
 * serve the side that answers it. Each parameter has a slot of two words: a value pair, or the
 * offset and size of a memref whose data lies from data_at on. Results are read by the caller's
 * own type word, not by the one in the buffer.
 */
#include "tarunner/ta_buffer.h"

#include <cstring>

#include "tarunner/ta_channel.h"
#include "vkbytes/byte_order.h"

namespace VraMgmt {
namespace {

using vkbytes::load_le32;
using vkbytes::store_le32;
namespace tb = ta_buffer;

constexpr uint32_t memref_input = 5, memref_output = 6, memref_inout = 7;
constexpr uint32_t value_output = 2, value_inout = 3;

uint32_t align_up(uint32_t n)
{
    // Rounds up by masking, which needs data_align to be a power of two; with 8, 13 would become
    // 16.
    return (n + tb::data_align - 1) & ~(tb::data_align - 1);
}

}  // namespace

uint32_t param_type(uint32_t types, unsigned i)
{
    // Four bits per parameter, lowest first: with types 0x65, parameter 0 is 5 and parameter 1 is
    // 6.
    return (types >> (4 * i)) & 0xF;
}

bool is_memref_type(uint32_t t)
{
    return t >= memref_input && t <= memref_inout;
}

bool is_output_type(uint32_t t)
{
    return t == value_output || t == value_inout || t == memref_output || t == memref_inout;
}

bool fill_buffer(std::span<uint8_t> buf, uint32_t types, const Buffer_param (&p)[buffer_params],
                 uint32_t &room, uint32_t &size)
{
    store_le32(&buf[tb::types_at], types);
    uint32_t cursor = tb::data_at;
    for (unsigned i = 0; i < buffer_params; ++i) {
        uint8_t *slot = &buf[i * tb::slot_bytes];
        uint32_t t = param_type(types, i);
        if (!is_memref_type(t)) {
            store_le32(slot, p[i].a);
            store_le32(slot + 4, p[i].b);
            continue;
        }
        // buf has to reach at least data_at, or this would wrap. On failure, room and size tell
        // the caller what was left and what was asked for.
        room = static_cast<uint32_t>(buf.size()) - cursor;
        size = p[i].size;
        if (size > room)
            return false;
        if (t == memref_output)
            std::memset(&buf[cursor], 0, size);
        else if (size)
            std::memcpy(&buf[cursor], p[i].data, size);
        store_le32(slot, cursor);
        store_le32(slot + 4, size);
        uint64_t next = uint64_t{cursor} + align_up(size);
        // Padding may pass the end of buf; stopping there makes the next room 0 instead of a huge
        // wrapped number.
        cursor = next > buf.size() ? static_cast<uint32_t>(buf.size()) : static_cast<uint32_t>(next);
    }
    return true;
}

Read_back read_buffer(std::span<const uint8_t> buf, uint32_t types, Buffer_param (&p)[buffer_params])
{
    Read_back r;
    for (unsigned i = 0; i < buffer_params; ++i) {
        uint32_t t = param_type(types, i);
        if (!is_output_type(t))
            continue;
        const uint8_t *slot = &buf[i * tb::slot_bytes];
        uint32_t w0 = load_le32(slot), w1 = load_le32(slot + 4);  // each read once
        if (!is_memref_type(t)) {
            p[i].a = w0;
            p[i].b = w1;
            continue;
        }
        if (w1 > p[i].size) {
            // Only the first such parameter is recorded, but each one gets its new size, and no
            // data is copied for it.
            if (!r.larger)
                r = {true, i, w1, p[i].size, r.outside};
            p[i].size = w1;
            continue;
        }
        // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32.
        if (w0 < tb::data_at || uint64_t{w0} + w1 > buf.size()) {
            r.outside = true;
            continue;
        }
        if (w1)
            std::memcpy(p[i].data, &buf[w0], w1);
        p[i].size = w1;
    }
    return r;
}

uint32_t buffer_result(std::span<const uint8_t> buf)
{
    return load_le32(&buf[tb::result_at]);
}

bool read_request(std::span<uint8_t> buf, uint32_t &types, Buffer_param (&p)[buffer_params])
{
    if (buf.size() < tb::data_at)
        return false;
    types = load_le32(&buf[tb::types_at]);
    for (unsigned i = 0; i < buffer_params; ++i) {
        const uint8_t *slot = &buf[i * tb::slot_bytes];
        uint32_t w0 = load_le32(slot), w1 = load_le32(slot + 4);
        p[i] = {};
        if (!is_memref_type(param_type(types, i))) {
            p[i].a = w0;
            p[i].b = w1;
            continue;
        }
        if (w0 < tb::data_at || uint64_t{w0} + w1 > buf.size())
            return false;
        // Points into buf without a copy, so buf has to outlive p.
        p[i].data = buf.data() + w0;
        p[i].size = w1;
    }
    return true;
}

void write_answer(std::span<uint8_t> buf, uint32_t types, const Buffer_param (&p)[buffer_params],
                  uint32_t result)
{
    for (unsigned i = 0; i < buffer_params; ++i) {
        uint32_t t = param_type(types, i);
        if (!is_output_type(t))
            continue;
        uint8_t *slot = &buf[i * tb::slot_bytes];
        if (is_memref_type(t)) {
            // The offset stays as sent: read_request pointed the memref into buf, so its data is
            // already in place.
            store_le32(slot + 4, p[i].size);
        } else {
            store_le32(slot, p[i].a);
            store_le32(slot + 4, p[i].b);
        }
    }
    store_le32(&buf[tb::result_at], result);
}

}  // namespace VraMgmt
