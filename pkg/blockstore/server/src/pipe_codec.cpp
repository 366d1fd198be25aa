/*
 * Copies a pipe request out of the message stream and writes the fixed start of a reply, leaving
 * the payload to the caller.
 */
#include "pipe_codec.h"

#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace blockstore {

uint32_t Pipe_request::operand32(unsigned at) const
{
    // An offset whose four bytes would pass the array's end reads as 0.
    return at + 4 <= bytes.size() ? vkbytes::load_le32(&bytes[at]) : 0;
}

Pipe_request read_pipe_request(plat::Msg_stream &ios)
{
    Pipe_request r;
    r.received = ios.tag().words() * 4;
    ios.get_bytes(r.bytes.data(), r.bytes.size());
    return r;
}

void put_pipe_reply(plat::Msg_stream &ios, uint8_t first, uint8_t op, int32_t status, uint8_t payload_size)
{
    ios.put_u8(first);
    ios.put_u8(static_cast<uint8_t>(1 + 4 + payload_size));
    ios.put_u8(op);
    ios.put_le32(static_cast<uint32_t>(status));
}

}  // namespace blockstore
