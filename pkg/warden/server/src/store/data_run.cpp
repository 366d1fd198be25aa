/*
 * Buffers a run of blocks between one read and one write. Either reload() or take_as_loaded() must
 * come before commit() of an edited run.
 */
#include "store/data_run.h"

#include "core/rpmb_access.h"
#include "vklog/log.h"

Data_run::Data_run(uint32_t first_block, uint32_t block_count)
    : first_(first_block), count_(block_count), buffer_(size_t{block_count} * store_block_size)
{}

int Data_run::reload()
{
    if (loaded_)
        return 0;
    if (read_cp_rpmb_blocks(first_, buffer_.data(), size()) != 0) {
        vk_pf_log_err("read data failed, block %d, size %d\n\n", static_cast<int>(first_),
                      static_cast<int>(size()));
        return -1;
    }
    loaded_ = true;
    return 0;
}

uint8_t *Data_run::edit()
{
    dirty_ = true;
    return buffer_.data();
}

int Data_run::commit()
{
    if (!dirty_)
        return 0;
    // Without this check, an edited run that was never read would overwrite its blocks with the
    // buffer's initial zeros wherever edit()'s caller wrote nothing.
    if (!loaded_) {
        vk_pf_log_err("run at block %d was never read, not written\n\n", static_cast<int>(first_));
        return -1;
    }
    if (write_cp_rpmb_blocks(first_, buffer_.data(), size()) != 0) {
        vk_pf_log_err("write data failed, block %d, size %d\n\n", static_cast<int>(first_),
                      static_cast<int>(size()));
        return -1;
    }
    dirty_ = false;
    return 0;
}
