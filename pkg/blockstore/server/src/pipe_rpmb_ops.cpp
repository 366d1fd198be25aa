#include "pipe_ops.h"

#include <array>
#include <cstring>

#include "block_cipher.h"
#include "blockstore/rpmb_frame.h"
#include "rpmb_emmc.h"
#include "storage.h"
#include "vkcrypto/core.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

constexpr int retry_attempts = 11;

// The crypto type is the partition's, not the request's: every RPMB
// partition's data is encrypted under the key of its own name.
constexpr uint32_t partition_crypto_type = crypto_type::partition_key;

struct Transfer {
    uint32_t block;
    uint32_t size;
    uint32_t type;
    uint32_t abs_block;
};

// The checks both directions share; the status of a refusal, or 0 with
// the transfer.
int check_transfer(Storage &s, partition_node *node, const Pipe_request &r, bool write, Transfer &t)
{
    const char *dir = write ? "write" : "read";
    if (!s.rpmb.rpmb_inited || s.rpmb.binding_status != 0) {
        log_err("rpmb init failed, %s=%d, flag=%d", dir, s.rpmb.rpmb_inited, s.rpmb.binding_status);
        return -2;
    }
    if (node == nullptr || node->entry->level != level::rpmb || r.level() != level::rpmb ||
        node->buffer == nullptr) {
        log_err("current priority level is invalid.");
        return -22;
    }
    const partition_entry &e = *node->entry;
    t.block = r.operand32(4);
    t.size = r.operand32(8);
    t.type = r.operand32(12);
    log_msg(2, VK_LOG_DEBUG, "blkcnt %#x, data size %#x, rpmb crypto type %#x.\n", t.block, t.size, t.type);
    if (t.type != partition_crypto_type) {
        log_err("unexpected crypto type %#x.", t.type);
        return -22;
    }
    if (t.size == 0 || t.size > rpmb_buffer_size) {
        log_err("unexpected data size %#x.", t.size);
        return -22;
    }
    if ((e.access & (write ? access::write_bit : access::read_bit)) == 0) {
        log_err("curr cap name block rw flag.");
        return -13;
    }
    if (t.block >= e.count) {
        log_err("write size %#x is large than block size %#x.", t.block, e.count);
        return -13;
    }
    // Nothing is written or read when the transfer passes the partition's end.
    if (uint64_t{t.block} * rpmb_block_size + t.size > e.size) {
        log_err("%s size is large then the area!", dir);
        return -13;
    }
    t.abs_block = t.block + e.start / rpmb_block_size;
    return 0;
}

// A counter read during a retry that failed ends the request without a reply.
constexpr int counter_lost = 1;

int write_blocks(Storage &s, const Transfer &t, uint32_t size, uint8_t *data, int &status)
{
    status = s.rpmb.write(s.rpmb, static_cast<uint16_t>(t.abs_block), size, data);
    if (status == 0)
        return 0;
    if (s.rpmb.rpmb_mode != 0) {
        log_err("rpmb req vfs write failed,errno %#x.", static_cast<unsigned>(status));
        return 0;
    }
    if (status == rpmb::result_counter_failure) {
        log_err("[%s-%d]sst write failed errno %#x.", __func__, __LINE__, static_cast<unsigned>(status));
        return 0;
    }
    // The device may have taken the write: its counter is read again.
    if (rpmb_read_counter(s.rpmb) != 0) {
        log_err("send rpmb ioctl varde get cnt failed.");
        return counter_lost;
    }
    return 0;
}

int read_blocks(Storage &s, const Transfer &t, uint32_t size, uint8_t *data, int &status)
{
    for (int attempt = 1;; ++attempt) {
        status = s.rpmb.read(s.rpmb, static_cast<uint16_t>(t.abs_block), size, data);
        if (status != rpmb::result_counter_failure || s.rpmb.rpmb_mode != 0)
            return 0;
        if (attempt == retry_attempts) {
            log_err("[%s-%d]sst read failed errno %#x.", __func__, __LINE__, static_cast<unsigned>(status));
            return 0;
        }
        if (rpmb_read_counter(s.rpmb) != 0) {
            log_err("send rpmb ioctl varde get cnt failed.");
            return counter_lost;
        }
        log_msg(2, VK_LOG_INFO, "[%s-%d]get a read fail message, sst read try %d times.\n", __func__,
                __LINE__, attempt);
    }
}

}  // namespace

int pipe_rpmb_write(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    Transfer t{};
    if (const int refused = check_transfer(s, node, r, true, t); refused != 0)
        return answer(ios, pipe_op::rpmb_write, refused);
    // The client's bytes are copied once; the shared buffer never holds ciphertext.
    // A last block the write only begins is written whole, its rest zero
    // before encryption: it then reads back as zero, not as the keystream
    // the device's zero padding would decrypt to.
    const uint32_t whole = rpmb::blocks_of(t.size) * rpmb_block_size;
    std::array<uint8_t, rpmb_buffer_size> data{};
    std::memcpy(data.data(), node->buffer, t.size);
    int status = encrypt_buffer(data.data(), whole, t.abs_block, t.type, *node, s.common_key);
    if (status != 0) {
        log_err("encrypt buffer failed.");
        status = -12;
    } else if (write_blocks(s, t, whole, data.data(), status) == counter_lost) {
        memset_s(data.data(), data.size(), 0, data.size());
        return -1;
    }
    if (status == 0)
        std::memset(node->buffer, 0, t.size);
    memset_s(data.data(), data.size(), 0, data.size());
    return answer(ios, pipe_op::rpmb_write, status);
}

int pipe_rpmb_read(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    Transfer t{};
    if (const int refused = check_transfer(s, node, r, false, t); refused != 0)
        return answer(ios, pipe_op::rpmb_read, refused);
    // Whole blocks are read and decrypted: a block reads as erased only when
    // all of its stored bytes are zero, not only the bytes asked for. The
    // partition and the buffer are whole blocks, so the rounded read stays
    // inside both.
    const uint32_t whole = rpmb::blocks_of(t.size) * rpmb_block_size;
    std::array<uint8_t, rpmb_buffer_size> data;
    int status = 0;
    if (read_blocks(s, t, whole, data.data(), status) == counter_lost)
        return -1;
    if (status == 0)
        status = decrypt_buffer(data.data(), whole, t.abs_block, t.type, *node, s.common_key);
    if (status == 0)
        std::memcpy(node->buffer, data.data(), t.size);
    memset_s(data.data(), data.size(), 0, data.size());
    return answer(ios, pipe_op::rpmb_read, status);
}

}  // namespace blockstore
