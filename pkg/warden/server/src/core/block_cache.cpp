/*
 * Keeps RPMB blocks in memory between the record code and the device. get_block finds or makes an
 * entry and reads it on demand, and write_back sends a dirty one to the device. The lock covers
 * the list, not the bytes of a block already handed out, and nothing here sets dirty, which is
 * left to the block's user.
 */
#include "core/block_cache.h"

#include <cstring>

#include "vklog/log.h"

namespace {

bool read_block(Store_block &b)
{
    for (int attempt = 0; attempt < Block_cache::read_attempts; ++attempt)
        if (read_cp_rpmb_blocks(b.number, b.data, store_block_size) == 0)
            return true;
    // Clears whatever a failed attempt may have left in the buffer.
    std::memset(b.data, 0, sizeof b.data);
    return false;
}

}  // namespace

Store_block &Block_cache::get_block(uint32_t number, bool load)
{
    std::lock_guard g(lock_);
    Store_block *block = nullptr;
    for (Store_block &b : blocks_)
        if (b.number == number)
            block = &b;
    // A std::list never moves its elements, so references handed out earlier survive this
    // insertion.
    if (block == nullptr)
        block = &blocks_.emplace_back(Store_block{number, {}, false, false});
    if (load && !block->loaded)
        block->loaded = read_block(*block);
    return *block;
}

int Block_cache::write_back(Store_block &block)
{
    if (!block.dirty)
        return 0;
    if (!block.loaded) {
        vk_pf_log_err_at("commit", "block %u was never read, not written\n\n", block.number);
        return -1;
    }
    const int err = write_cp_rpmb_blocks(block.number, block.data, store_block_size);
    if (err != 0) {
        vk_pf_log_err_at("commit", "write data failed, block %d, size %d\n\n", static_cast<int>(block.number),
                         static_cast<int>(store_block_size));
        return err;
    }
    block.dirty = false;
    return 0;
}

void Block_cache::drop()
{
    std::lock_guard g(lock_);
    // Ends the life of every block, so references from get_block must not be used afterwards.
    blocks_.clear();
}
