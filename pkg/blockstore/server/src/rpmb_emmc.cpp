/*
 * Reads and writes RPMB blocks through ioctls on the VFS descriptor in Rpmb_state. A transfer is
 * cut into requests of one or more frames, and the same frame buffer carries the request out and
 * the answer back. Data or a counter from an answer frame is used only after its result, MAC, type
 * and address were checked. Writes depend on the shared write_counter matching the device's own
 * count, so they must run one after another. Return values mix ioctl errors with RPMB result
 * codes, 0 being success.
 */
#include "rpmb_emmc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"
#include "vkcrypto/provider.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"

namespace blockstore {
namespace {

constexpr int counter_failure = rpmb::result_counter_failure;
constexpr int not_authentic = rpmb::result_auth_failure;
constexpr int write_retries = 10;

using Frames = std::array<uint8_t, rpmb_request_blocks_max * rpmb::frame_size>;

// Whether the blocks stay below the 16-bit block addresses.
bool addressable(uint16_t address, uint32_t size)
{
    // The sum is taken in 64 bits so it cannot wrap. Address 65535 with one block gives 65536 and
    // passes, with two blocks 65537 and fails; once this holds, address + done fits in uint16_t.
    return uint64_t{address} + rpmb::blocks_of(size) <= uint64_t{UINT16_MAX} + 1;
}

uint32_t write_request_blocks(const Rpmb_state &s)
{
    // A limit of 0 would keep the write loop from advancing, and one above rpmb_request_blocks_max
    // would overrun Frames.
    return std::clamp<uint32_t>(s.max_wr_size, 1, rpmb_request_blocks_max);
}

void log_result(uint16_t code)
{
    switch (code) {
    case rpmb::result_general_failure:
        log_err("[rpmb-e]general failure.");
        break;
    case rpmb::result_auth_failure:
        log_err("[rpmb-e]mac comparison failed,rpmb key may be not matching.");
        break;
    case rpmb::result_counter_failure:
        log_err("[rpmb-e]counter comparison failed,counter incrementing failure.");
        break;
    case rpmb::result_address_failure:
        log_err("[rpmb-e]access address out of range,or wrong address alignment.");
        break;
    case rpmb::result_write_failure:
    case rpmb::result_read_failure:
        log_err("[rpmb-e]data,counter or read result failure.");
        break;
    case rpmb::result_key_not_programmed:
        log_err("[rpmb-e]rpmb key not programmed.");
        break;
    default:
        log_err("[rpmb-e]unknown reason,errno is %#x.", code);
        break;
    }
}

uint16_t result_of(const uint8_t *frame)
{
    return vkbytes::load_be16(frame + rpmb::off_result) & rpmb::result_code_mask;
}

int frames_call(Rpmb_state &s, uint32_t request, uint8_t *frames, uint32_t n)
{
    vfs_ioctl_arg arg{n * static_cast<uint32_t>(rpmb::frame_size), frames};
    return ZEVO_VFS_ioctl(s.fd, static_cast<int>(request), &arg);
}

// One pass over the whole transfer; counter_failure asks for a retry.
int write_transfer(Rpmb_state &s, uint16_t address, uint32_t size, const uint8_t *data)
{
    // Five blocks at two per request make requests of 2, 2 and 1 blocks, each raising the counter
    // by one whatever its block count.
    const uint32_t blocks = rpmb::blocks_of(size), per_request = write_request_blocks(s);
    Frames frames;
    for (uint32_t done = 0; done < blocks;) {
        const uint32_t n = std::min(per_request, blocks - done);
        const auto at = static_cast<uint16_t>(address + done);
        log_msg(2, VK_LOG_DEBUG, " max_rpmb_transfer_blk=%#x total_blkcnt=%#x, tran_blkcnt=%#x\n",
                per_request, blocks - done, n);
        const uint32_t offset = done * rpmb::block_size;
        build_write_request(frames.data(), n, at, s.rpmb_ctl.write_counter, data + offset,
                            std::min<uint32_t>(size - offset, n * rpmb::block_size), s.rpmb_ctl.key);
        if (const int r = frames_call(s, rpmb::ioctl::write, frames.data(), n); r != 0) {
            log_err("[rpmb-e]send rpmb write cmd to vfs failed,errno %#x.", static_cast<unsigned>(r));
            return r;
        }
        const uint8_t *answer = frames.data();
        // The result comes before the MAC so that a refusal is returned under its own code;
        // counter_failure makes rpmb_write_retry try again.
        if (const uint16_t result = result_of(answer); result != rpmb::result_ok) {
            log_result(result);
            return result;
        }
        if (!frames_authentic(s.rpmb_ctl.key, answer, 1)) {
            log_err("[rpmb-e]hmac compare failed.");
            return not_authentic;
        }
        // A valid MAC only proves that a holder of the key made the frame; type and address tie it
        // to this request.
        if (vkbytes::load_be16(answer + rpmb::off_type) != rpmb::response_type(rpmb::type_write) ||
            vkbytes::load_be16(answer + rpmb::off_address) != at) {
            log_err("[rpmb-e]the answer is not for the write of block %#x.", at);
            return not_authentic;
        }
        const uint32_t counter = vkbytes::load_be32(answer + rpmb::off_write_counter);
        if (counter != s.rpmb_ctl.write_counter + 1) {
            log_err("[rpmb-e]write counter failed, counter value %#x.", counter);
            return counter_failure;
        }
        // Stored only once the answer passed every check, as the next request is built from it.
        s.rpmb_ctl.write_counter = counter;
        done += n;
    }
    return 0;
}

// Checks an answer of n frames to the read of the blocks from address.
int check_read_answer(const Rpmb_state &s, const uint8_t *frames, uint32_t n, uint16_t address,
                      const uint8_t *nonce)
{
    for (uint32_t i = 0; i < n; ++i)
        if (const uint16_t result = result_of(frames + i * rpmb::frame_size); result != rpmb::result_ok) {
            log_result(result);
            return result;
        }
    if (!frames_authentic(s.rpmb_ctl.key, frames, n)) {
        log_err("[rpmb-e]hmac compare failed.");
        return not_authentic;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *f = frames + i * rpmb::frame_size;
        // The nonce shows the answer was made for this request and not an earlier one. Each frame
        // has to carry the address of the first block, not its own, which is why address is not
        // advanced by i.
        if (std::memcmp(f + rpmb::off_nonce, nonce, rpmb::nonce_size) != 0 ||
            vkbytes::load_be16(f + rpmb::off_type) != rpmb::response_type(rpmb::type_read) ||
            vkbytes::load_be16(f + rpmb::off_address) != address) {
            log_err("[rpmb-e]hmac compare failed.");
            return not_authentic;
        }
    }
    return 0;
}

int read_blocks(Rpmb_state &s, uint16_t address, uint32_t size, uint8_t *out)
{
    const uint32_t blocks = rpmb::blocks_of(size);
    Frames frames;
    for (uint32_t done = 0; done < blocks;) {
        // max_wr_size limits writes only, so a read request goes up to the frame buffer's
        // capacity.
        const uint32_t n = std::min(rpmb_request_blocks_max, blocks - done);
        const auto at = static_cast<uint16_t>(address + done);
        log_msg(2, VK_LOG_DEBUG, "total_blkcnt %#x, tran_blkcnt %#x\n", blocks - done, n);
        uint8_t nonce[rpmb::nonce_size];
        if (vk_pf_cp_rd_random(nullptr, nonce, sizeof nonce) != 0) {
            log_err("[rpmb-e]no random nonce for the read.");
            return -2;
        }
        build_read_request(frames.data(), n, at, nonce);
        if (const int r = frames_call(s, rpmb::ioctl::read, frames.data(), n); r != 0) {
            log_err("[rpmb-e]send rpmb read cmd to vfs failed,errno:%#x.", static_cast<unsigned>(r));
            return r;
        }
        if (const int r = check_read_answer(s, frames.data(), n, at, nonce); r != 0)
            return r;
        const uint32_t offset = done * rpmb::block_size;
        // Only the part of the last block that was asked for is copied, so out is not overrun.
        // With 256-byte blocks and size 300, frame 0 gives 256 bytes and frame 1 gives 44.
        for (uint32_t i = 0; i < n && offset + i * rpmb::block_size < size; ++i)
            std::memcpy(out + offset + i * rpmb::block_size,
                        frames.data() + i * rpmb::frame_size + rpmb::off_data,
                        std::min<uint32_t>(size - offset - i * rpmb::block_size, rpmb::block_size));
        done += n;
    }
    return 0;
}

}  // namespace

int rpmb_read_counter(Rpmb_state &s)
{
    // The counter comes back in arg.len, with no data buffer; on failure the stored counter stays
    // as it was.
    vfs_ioctl_arg arg{0, nullptr};
    const int r = ZEVO_VFS_ioctl(s.fd, rpmb::ioctl::counter, &arg);
    if (r == 0)
        s.rpmb_ctl.write_counter = arg.len;
    return r;
}

int rpmb_read_max_write(Rpmb_state &s)
{
    // Kept as reported; write_request_blocks bounds it at each use.
    vfs_ioctl_arg arg{0, nullptr};
    const int r = ZEVO_VFS_ioctl(s.fd, rpmb::ioctl::max_write, &arg);
    if (r == 0)
        s.max_wr_size = arg.len;
    return r;
}

int rpmb_write_retry(Rpmb_state &s, uint16_t address, uint32_t size, const uint8_t *data)
{
    if (!addressable(address, size))
        return rpmb::result_address_failure;
    for (int retry = 1;; ++retry) {
        // Each pass starts again at the first block, even when earlier requests went through; the
        // data is the same, so rewriting them leaves the same content.
        const int r = write_transfer(s, address, size, data);
        if (r != counter_failure) {
            if (r != 0)
                log_err("[rpmb-e]rpmb transfer not complete., %x", static_cast<unsigned>(r));
            return r;
        }
        // A counter mismatch is mended by taking the device's current value; if that read fails,
        // the next pass runs with the stored one.
        if (rpmb_read_counter(s) != 0)
            log_err("send rpmb ioctl varde get cnt failed.");
        log_err("[rpmb-e]rpmb transfer not complete., %x", static_cast<unsigned>(r));
        // With write_retries at 10, passes 1 to 10 lead to another and pass 11 gives up.
        if (retry > write_retries)
            return counter_failure;
        log_msg(2, VK_LOG_INFO, "rpmb write retry %d\n", retry);
    }
}

int rpmb_req_read_multi_block(Rpmb_state &s, uint16_t address, uint32_t size, uint8_t *out)
{
    const int r =
        addressable(address, size) ? read_blocks(s, address, size, out) : rpmb::result_address_failure;
    if (r != 0) {
        // Earlier requests may already have copied their blocks, so the whole of out is cleared
        // and the caller is not left with a partial read.
        memset_s(out, size, 0, size);
        log_err("[rpmb-e]rpmb transfer not complete.");
    }
    return r;
}

}  // namespace blockstore
