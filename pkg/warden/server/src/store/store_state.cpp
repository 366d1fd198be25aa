/*
 * Brings the RPMB-backed store up in three ordered steps and takes it down again when memory can
 * no longer be trusted. The block size is checked first, then the partitions are registered, then
 * the control block is read through the cache and the frame manager is built on it. A failed
 * commit or load drops the frames and the cache but keeps the opened and registered flags, so the
 * next bring-up checks the block size again, skips registration and reloads the control block.
 */
#include "store/store_state.h"

#include <algorithm>
#include <cstring>

#include "vkbytes/byte_order.h"
#include "vklog/log.h"
#include "vkrpmb/rpmb.h"

namespace {

bool all_zero(const uint8_t *data, uint32_t size)
{
    return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

}  // namespace

Store_state *get_store_state()
{
    // Allocated once and not deleted, so no destructor runs at exit while other code may still use
    // the store.
    static Store_state *state = new Store_state;
    return state;
}

bool Store_state::ready()
{
    if (!ready_)
        vk_pf_log_err("Secure store is not ready!\n\n");
    return ready_;
}

int Store_state::init_store()
{
    if (ready_)
        return 0;
    // The order matters: load_binding_info looks up a partition that add_virtual_parts registers.
    // Codes such as 5 or -2 are folded into -1 here.
    if (open_sst() != 0 || add_virtual_parts() != 0 || load_binding_info() != 0)
        return -1;
    ready_ = true;
    return 0;
}

int Store_state::open_sst()
{
    const int n = get_rpmb_bytes_of_block();
    if (!opened_) {
        if (n == RPMB_NOT_READY)
            return -1;  // the normal world's partition is not there yet
        if (n < 0) {
            vk_pf_log_err("fail to open RPMB device\n\n");
            return -1;
        }
        // Set before the size is compared, so a device with the wrong block size still counts as
        // opened.
        opened_ = true;
    }
    if (n == static_cast<int>(store_block_size))
        return 0;
    vk_pf_log_err("block size mismatched: 0x%x != 0x%x\n\n", static_cast<unsigned>(n), store_block_size);
    return 5;
}

int Store_state::add_virtual_parts()
{
    if (registered_)
        return 0;
    const int n = get_rpmb_block_count();
    // Tested while still signed: a negative count cast to unsigned would pass the size comparison
    // below.
    if (n < 1) {
        vk_pf_log_err("fail to get block count.\n\n");
        return -1;
    }
    vk_pf_log_msg(VK_LOG_DEBUG, "part_total:%x\n\n", store_blocks_required);
    vk_pf_log_msg(VK_LOG_DEBUG, "block_count:%x\n\n", static_cast<unsigned>(n));
    // A small area is refused before anything is registered, so that a retry
    // does not register the partitions again.
    if (static_cast<uint32_t>(n) < store_blocks_required) {
        vk_pf_log_err("%s blocks (0x%x) < requires (0x%x)\n\n", "l1_secmgr_bind", static_cast<unsigned>(n),
                      store_blocks_required);
        return -2;
    }
    for (uint32_t i = 0; i < store_partition_row_count; ++i) {
        const Partition_row &row = store_partition_rows[i];
        const Store_partition *p = partitions_.add_partition(row.name, row.first_block, row.block_count);
        if (std::strcmp(row.name, store_parts::info_area) == 0)
            info_ = p;
        else if (std::strcmp(row.name, store_parts::ctrl_area) == 0)
            ctrl_ = p;
    }
    registered_ = true;
    return 0;
}

int Store_state::load_binding_info()
{
    const int64_t start = partitions_.get_partition_start(store_parts::ctrl_area);
    if (start < 0)
        return -1;
    Store_block &control = cache_.get_block(static_cast<uint32_t>(start), true);
    bool recreated = false;
    const uint32_t magic = vkbytes::load_le32(control.data + control_off_magic);
    // The zero test below also needs control.loaded, so that a failed read is not mistaken for a
    // fresh area.
    if (magic != control_magic) {
        vk_pf_log_msg(VK_LOG_INFO, "invalid control block magic 0x%x != 0x%x\n\n", magic, control_magic);
        // Only a fresh area (all zero) is set up; any other content is a
        // damaged or foreign store, and starting it afresh would drop every
        // record and counter.
        if (control.loaded && all_zero(control.data, sizeof control.data)) {
            vk_pf_log_msg(VK_LOG_INFO, "re-create control block\n\n");
            vkbytes::store_le32(control.data + control_off_magic, control_magic);
            // The magic is in the cached copy only; it is written back after the frames have
            // loaded.
            control.dirty = true;
            recreated = true;
        } else if (control.loaded) {
            vk_pf_log_err("control block is damaged, not re-created\n\n");
        }
    }
    // Reads the buffer again, so a magic found and a magic just stored both pass, while an unread
    // or damaged block fails.
    if (vkbytes::load_le32(control.data + control_off_magic) != control_magic) {
        vk_pf_log_msg(VK_LOG_INFO, "invalid control block magic 0x%x != 0x%x\n\n", magic, control_magic);
        vk_pf_log_err("control frame is un-reachable!\n\n");
        invalidate();
        return -1;
    }
    frames_ = std::make_unique<Frame_manager>(cache_, control);
    if (frames_->config_frame_map(partitions_) != 0) {
        vk_pf_log_err("fail to load frames\n\n");
        invalidate();
        return -1;
    }
    if (recreated && cache_.write_back(control) != 0) {
        invalidate();
        return -1;
    }
    return 0;
}

int Store_state::commit()
{
    if (!frames_)
        return -1;
    if (frames_->commit() == 0)
        return 0;
    // Store_frame pointers obtained from frames() are dead after this, so callers must not use
    // them once commit has failed.
    invalidate();
    return -1;
}

void Store_state::invalidate()
{
    ready_ = false;
    // The frames go before the cache because the frame manager holds a reference to the control
    // block and pointers to cached blocks.
    frames_.reset();
    cache_.drop();
}
