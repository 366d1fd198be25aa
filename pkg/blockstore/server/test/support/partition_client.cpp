/*
 * Talks to a partition in two stages: a call on the gate yields a pipe, and requests on the pipe
 * move blocks through a mapped buffer. Both kinds of call share one message stream and end in
 * answer_of, which keeps the head of the reply, so status holds only until the next call. Reads
 * and writes need a successful map_buffer before them.
 */
#include "partition_client.h"

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/region.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace storage_test {

Partition_client::~Partition_client()
{
    unmap();
    plat::cap_free(pipe_);
}

Partition_client::Answer Partition_client::answer_of(plat::Msgtag t)
{
    Answer a;
    a.label = plat::ipc_result(t);
    a.words = t.words();
    a.items = t.items();
    // Cleared so that nothing of an earlier reply stays in bytes this one does not fill.
    reply_head_.fill(0);
    ios_.get_bytes(reply_head_.data(), reply_head_.size());
    a.first = reply_head_[0];
    return a;
}

Partition_client::Answer Partition_client::admin(uint32_t opcode)
{
    ios_.reset_put();
    ios_.put_u32(opcode);
    return answer_of(ios_.call(gate_, 0));
}

Partition_client::Answer Partition_client::open()
{
    const plat::Cap slot = plat::cap_alloc();
    // Set before the call, because the capability arrives with the reply.
    plat::set_rcv_cap(slot);
    const Answer a = admin(0);
    // Only a success that brings a capability replaces the pipe, and the old pipe's buffer goes
    // with it. After a refusal the old ones stay in use.
    if (a.label == 0 && a.items == 1) {
        unmap();
        plat::cap_free(pipe_);
        pipe_ = slot;
    } else {
        plat::cap_free(slot);
    }
    return a;
}

Partition_client::Answer Partition_client::close()
{
    return admin(2);
}

Partition_client::Answer Partition_client::request(uint8_t kind, uint8_t op, uint8_t level,
                                                   std::initializer_list<uint32_t> operands)
{
    ios_.reset_put();
    ios_.put_u8(kind);
    // Counts the bytes that follow it: op, level and four for each operand, so three operands give
    // 14.
    ios_.put_u8(static_cast<uint8_t>(2 + 4 * operands.size()));
    ios_.put_u8(op);
    ios_.put_u8(level);
    for (uint32_t w : operands)
        ios_.put_le32(w);
    return answer_of(ios_.call(pipe_, 0));
}

int32_t Partition_client::status() const
{
    // The status is a little-endian word in bytes 3 to 6 of the reply.
    return static_cast<int32_t>(vkbytes::load_le32(&reply_head_[3]));
}

void Partition_client::unmap()
{
    // Detached before the capability behind the mapping is freed.
    if (buffer_)
        plat::rm_detach(buffer_);
    buffer_ = nullptr;
    plat::cap_free(buffer_ds_);
    buffer_ds_ = plat::invalid_cap;
}

uint8_t *Partition_client::map_buffer(uint8_t level)
{
    // The old mapping goes first, so after a refusal there is no buffer at all.
    unmap();
    const plat::Cap slot = plat::cap_alloc();
    plat::set_rcv_cap(slot);
    const Answer a = request(1, 2, level);
    void *addr = nullptr;
    // The attach stands last, so it is tried only on a good answer that brought a capability.
    if (a.label != 0 || a.items != 1 || status() != 0 ||
        plat::rm_attach(&addr, plat::ds_size(slot), plat::rm_flags::rw | plat::rm_flags::search_addr, slot) !=
            0) {
        plat::cap_free(slot);
        return nullptr;
    }
    buffer_ds_ = slot;
    buffer_ = static_cast<uint8_t *>(addr);
    return buffer_;
}

uint64_t Partition_client::buffer_size() const
{
    return plat::ds_size(buffer_ds_);
}

int32_t Partition_client::write(uint32_t block, const std::vector<uint8_t> &data, uint32_t type)
{
    // Needs a mapped buffer at least as large as data; the request itself carries only block, size
    // and type.
    std::copy(data.begin(), data.end(), buffer_);
    const Answer a = request(0, 6, 0x80, {block, static_cast<uint32_t>(data.size()), type});
    return a.label != 0 ? a.label : status();
}

int32_t Partition_client::read(uint32_t block, uint32_t size, std::vector<uint8_t> &out, uint32_t type)
{
    const Answer a = request(0, 7, 0x80, {block, size, type});
    // Copied even when the read failed, so callers have to judge out by the returned value.
    out.assign(buffer_, buffer_ + size);
    return a.label != 0 ? a.label : status();
}

}  // namespace storage_test
