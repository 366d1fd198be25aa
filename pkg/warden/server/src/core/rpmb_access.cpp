/*
 * Wraps the RPMB client library so that each access opens the device, makes one call and closes it
 * again. Rpmb_bracket ties the close to scope exit, which covers the early returns too. Block
 * reads and writes share block_transfer for argument checks and logging, and reset_blocks is built
 * on the block write.
 */
#include "core/rpmb_access.h"

#include <cstdlib>

#include "vklog/log.h"
#include "vkrpmb/rpmb.h"

namespace {

// Blocks in one zeroing write: 32 blocks of 256 bytes make an 8192-byte buffer.
constexpr uint32_t reset_run = 32;

// Closes the library's bracket when the scope ends.
class Rpmb_bracket {
public:
    Rpmb_bracket() : result_(rpmb_open()) {}
    ~Rpmb_bracket()
    {
        // Only a successful open is paired with a close.
        if (result_ == 0)
            rpmb_close();
    }
    Rpmb_bracket(const Rpmb_bracket &) = delete;
    Rpmb_bracket &operator=(const Rpmb_bracket &) = delete;
    int result() const { return result_; }

private:
    int result_;
};

// One bracket around a block read or write; the lines name the caller.
template <typename Transfer>
int block_transfer(const char *function, const char *verb, uint32_t block, bool has_buffer, uint32_t len,
                   Transfer transfer)
{
    // Checked before the bracket is made, so bad arguments never open the device.
    if (!has_buffer || len == 0) {
        vk_pf_log_err_at(function, "param error\n\n");
        return -1;
    }
    Rpmb_bracket rpmb;
    if (rpmb.result() != 0) {
        vk_pf_log_err_at(function, "fail to open RPMB device, err:%d\n\n", rpmb.result());
        return rpmb.result();
    }
    // Runs while the bracket is open; the device is closed only when this function returns.
    const int err = transfer();
    if (err != 0)
        vk_pf_log_err_at(function, "fail to %s block: 0x%x\n , err:%d\n\n", verb, block, err);
    return err;
}

// Turns a negative library answer into 0, so that a negative result of the size and count queries
// speaks only of the open.
int not_negative(int n)
{
    return n < 0 ? 0 : n;
}

}  // namespace

int get_rpmb_status()
{
    Rpmb_bracket rpmb;
    if (rpmb.result() != 0) {
        vk_pf_log_err("fail to open RPMB device\n\n");
        return RPMB_STATUS_UNKNOWN;
    }
    const int status = rpmb_get_key_status();
    const bool known =
        status == RPMB_KEY_MATCHED || status == RPMB_KEY_NOT_PROGRAMMED || status == RPMB_KEY_MISMATCH;
    return known ? status : RPMB_STATUS_UNKNOWN;
}

int get_rpmb_bytes_of_block()
{
    Rpmb_bracket rpmb;
    // Passed on unchanged and without an error line, so that a caller can tell a partition that is
    // not available yet from a failed open.
    if (rpmb.result() == RPMB_NOT_READY)
        return RPMB_NOT_READY;
    if (rpmb.result() != 0) {
        vk_pf_log_err("fail to open RPMB device\n\n");
        return -1;
    }
    return not_negative(rpmb_get_block_space_limit());
}

int get_rpmb_block_count()
{
    Rpmb_bracket rpmb;
    if (rpmb.result() != 0) {
        vk_pf_log_err("fail to open RPMB device\n\n");
        return -1;
    }
    return not_negative(rpmb_get_block_count());
}

int read_cp_rpmb_blocks(uint32_t block, void *buffer, uint32_t len)
{
    return block_transfer(__func__, "read", block, buffer != nullptr, len,
                          [&] { return rpmb_cp_read_blocks(block, buffer, len); });
}

int write_cp_rpmb_blocks(uint32_t block, const void *buffer, uint32_t len)
{
    return block_transfer(__func__, "write", block, buffer != nullptr, len,
                          [&] { return rpmb_cp_write_blocks(block, buffer, len); });
}

int reset_blocks(uint32_t first, uint32_t count)
{
    void *zeros = std::calloc(reset_run, store_block_size);
    if (zeros == nullptr)
        return 2;
    int err = 0;
    uint32_t block = first;
    uint32_t left = count;
    // The strict comparison leaves the last 1 to 32 blocks to the write after the loop: 70 blocks
    // go as 32, 32 and 6, and 64 as 32 and 32. A count of 0 writes nothing and returns 0.
    while (err == 0 && left > reset_run) {
        if ((err = write_cp_rpmb_blocks(block, zeros, reset_run * store_block_size)) != 0)
            vk_pf_log_err("write blocks %d (%d) failed\n\n", static_cast<int>(block),
                          static_cast<int>(reset_run));
        // Also runs after a failed write, but err then ends the loop and keeps the final write
        // from starting.
        block += reset_run;
        left -= reset_run;
    }
    if (err == 0 && left > 0 && (err = write_cp_rpmb_blocks(block, zeros, left * store_block_size)) != 0)
        vk_pf_log_err("write remained blocks %d (%d) failed\n\n", static_cast<int>(block),
                      static_cast<int>(left));
    std::free(zeros);
    return err;
}
