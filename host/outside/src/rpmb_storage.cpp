// The RPMB client library (vkrpmb/rpmb.h) on the device: the security
// manager's RPMB partition of the storage server, reached through its
// open/close gate "sst_l1_secmgr" and the pipe. A bracket is one open of the
// partition; reads and writes go through the pipe's 4096-byte buffer, the
// server authenticates and encrypts each block.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "blockstore/pipe_protocol.h"
#include "lib_zel_sst/connection.h"
#include "vkbytes/byte_order.h"
#include "vkrpmb/rpmb.h"

namespace {

namespace bs = blockstore;

constexpr const char *partition = "sst_l1_secmgr";
// The low 16 bits of 0x5EADBEEF: the normal world's partition is not ready.
constexpr int label_not_ready = static_cast<int16_t>(0xBEEF);

// The one bracket of the process: c is set exactly while it is open, and the two sizes mean
// something only then.
struct Bracket {
    std::mutex lock;
    zel_sst::Connection *c = nullptr;
    uint32_t block_size = 0;
    uint32_t block_count = 0;
};

Bracket &bracket()
{
    static Bracket b;
    return b;
}

// A failure of the transport, or a refusal of the server or its device.
int failure_of(int request_result)
{
    return request_result <= -2000 ? RPMB_ERR_NO_DEVICE : RPMB_ERR_IO;
}

int info(zel_sst::Connection &c, uint32_t *block_size, uint32_t *count)
{
    zel_sst::Reply reply;
    if (const int r = c.request(bs::pipe_op::info, {}, reply); r != 0)
        return failure_of(r);
    if (reply.status != 0 || reply.payload.size() < bs::info_payload_size)
        return RPMB_ERR_IO;
    // Payload bytes 0 and 5 are not looked at. A size of 262144 with a count of 1024 gives blocks
    // of 256 bytes; a count of 0 gives block size 0, with which check() refuses each transfer.
    const uint32_t size = vkbytes::load_le32(&reply.payload[1]);
    *count = vkbytes::load_le32(&reply.payload[6]);
    *block_size = *count != 0 ? size / *count : 0;
    return 0;
}

// A transfer inside the area of the open bracket, or the refusal.
int check(const Bracket &b, uint32_t first, const void *buf, uint32_t len)
{
    if (b.c == nullptr)
        return RPMB_ERR_NOT_OPEN;
    if (buf == nullptr || len == 0 || b.block_size == 0 || len % b.block_size != 0)
        return RPMB_ERR_ARG;
    const uint64_t n = len / b.block_size;
    return first <= b.block_count && n <= b.block_count - first ? 0 : RPMB_ERR_ARG;
}

// Each piece is one pipe buffer: 16 blocks, in ascending order.
template <class Piece>
int in_pieces(Bracket &b, uint32_t first, uint32_t len, Piece piece)
{
    // Held over all pieces: users of one name share a connection and its buffer, so another thread
    // could otherwise overwrite the buffer between copy and request.
    std::lock_guard g(b.c->lock);
    const uint32_t per = bs::rpmb_buffer_size / b.block_size;
    // done counts bytes, and block numbers follow from it. With 256-byte blocks, 34 blocks from
    // block 10 are 8704 bytes and go as 16 at 10, 16 at 26 and 2 at 42. The first failure ends the
    // loop and leaves the earlier pieces done.
    for (uint32_t done = 0; done < len; done += per * b.block_size) {
        const uint32_t n = std::min(len - done, per * b.block_size);
        if (const int r = piece(first + done / b.block_size, done, n); r != 0)
            return r;
    }
    return 0;
}

// Sends the block number and byte count but no data: that lies in the connection's buffer, so a
// write must fill it before and a read must fetch it after. The caller holds the connection's
// lock.
int transfer(zel_sst::Connection &c, uint8_t op, uint32_t block, uint32_t size)
{
    std::vector<uint8_t> operands(12);
    vkbytes::store_le32(&operands[0], block);
    vkbytes::store_le32(&operands[4], size);
    vkbytes::store_le32(&operands[8], bs::crypto_partition_key);
    zel_sst::Reply reply;
    if (const int r = c.request(op, operands, reply); r != 0)
        return failure_of(r);
    return reply.status == 0 ? 0 : RPMB_ERR_IO;
}

}  // namespace

extern "C" {

int rpmb_open(void)
{
    Bracket &b = bracket();
    if (b.c != nullptr)
        return RPMB_ERR_BUSY;
    zel_sst::Connection *c = nullptr;
    // label_not_ready is -16657, which also lies below -2000, so it must be tested before the
    // range check or it would come out as RPMB_ERR_NO_DEVICE.
    if (const int r = zel_sst::acquire(partition, bs::level::rpmb, &c); r != 0) {
        if (r == label_not_ready)
            return RPMB_NOT_READY;
        return r <= -2000 || r == -2 ? RPMB_ERR_NO_DEVICE : RPMB_ERR_IO;
    }
    uint32_t size = 0, count = 0;
    // The guard ends with the lambda, so the lock is free again before release(), which may
    // destroy the connection together with its lock. A buffer under rpmb_buffer_size is refused,
    // since a full piece would run past it.
    const int r = [&] {
        std::lock_guard g(c->lock);
        return c->buffer_size() < bs::rpmb_buffer_size ? RPMB_ERR_IO : info(*c, &size, &count);
    }();
    if (r != 0) {
        zel_sst::release(c);
        return r;
    }
    // Set last, so a failed open leaves the bracket closed and can be tried again.
    b.c = c;
    b.block_size = size;
    b.block_count = count;
    return 0;
}

int rpmb_close(void)
{
    Bracket &b = bracket();
    if (b.c == nullptr)
        return RPMB_ERR_NOT_OPEN;
    // The partition itself closes only when no other user of the connection is left.
    zel_sst::release(b.c);
    b.c = nullptr;
    return 0;
}

int rpmb_get_block_space_limit(void)
{
    const Bracket &b = bracket();
    return b.c == nullptr ? RPMB_ERR_NOT_OPEN : static_cast<int>(b.block_size);
}

int rpmb_get_block_count(void)
{
    const Bracket &b = bracket();
    return b.c == nullptr ? RPMB_ERR_NOT_OPEN : static_cast<int>(b.block_count);
}

int rpmb_get_key_status(void)
{
    Bracket &b = bracket();
    if (b.c == nullptr)
        return RPMB_ERR_NOT_OPEN;
    std::lock_guard g(b.c->lock);
    zel_sst::Reply reply;
    if (const int r = b.c->request(bs::pipe_op::key_status, {}, reply); r != 0)
        return failure_of(r);
    const int s = reply.status;
    // Passes on the three known key states alone; another status must not reach the caller as a
    // key state.
    return s == RPMB_KEY_MATCHED || s == RPMB_KEY_NOT_PROGRAMMED || s == RPMB_KEY_MISMATCH ? s : RPMB_ERR_IO;
}

int rpmb_cp_read_blocks(uint32_t first_block, void *buf, uint32_t len)
{
    Bracket &b = bracket();
    if (const int r = check(b, first_block, buf, len); r != 0)
        return r;
    return in_pieces(b, first_block, len, [&](uint32_t block, uint32_t at, uint32_t n) {
        if (const int r = transfer(*b.c, bs::pipe_op::rpmb_read, block, n); r != 0)
            return r;
        std::memcpy(static_cast<uint8_t *>(buf) + at, b.c->buffer(), n);
        return 0;
    });
}

int rpmb_cp_write_blocks(uint32_t first_block, const void *buf, uint32_t len)
{
    Bracket &b = bracket();
    if (const int r = check(b, first_block, buf, len); r != 0)
        return r;
    return in_pieces(b, first_block, len, [&](uint32_t block, uint32_t at, uint32_t n) {
        std::memcpy(b.c->buffer(), static_cast<const uint8_t *>(buf) + at, n);
        return transfer(*b.c, bs::pipe_op::rpmb_write, block, n);
    });
}
}
