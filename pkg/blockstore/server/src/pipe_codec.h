// The byte-packed messages of a pipe. A request is byte 0 the request kind,
// byte 1 a length (not used), byte 2 the operation, byte 3 the level the
// client believes the partition has, then operands, little-endian. A reply
// is byte 0 (0, or the request kind where an operation says so), byte 1 the
// count of bytes after it (1 + 4 + payload), byte 2 the operation, bytes 3
// to 6 the status (i32), then the payload; at most 252 bytes in all.
#pragma once

#include <array>
#include <cstdint>

#include "platform/msg_stream.h"

namespace blockstore {

struct Pipe_request {
    std::array<uint8_t, plat::Msg_stream::area_bytes> bytes{};  // beyond the message: 0
    unsigned received = 0;

    uint8_t kind() const { return bytes[0]; }
    uint8_t op() const { return bytes[2]; }
    uint8_t level() const { return bytes[3]; }
    // The operand word at byte offset at (4 and on), least significant byte first.
    uint32_t operand32(unsigned at) const;
    // Whether the message holds the operation byte.
    bool has_op() const { return received > 2; }
};

// Copies the request out of the message once.
Pipe_request read_pipe_request(plat::Msg_stream &ios);

// Writes the reply header and status; the payload follows with put_bytes.
void put_pipe_reply(plat::Msg_stream &ios, uint8_t first, uint8_t op, int32_t status, uint8_t payload_size);

}  // namespace blockstore
