// The data items bound to a TA's record: a bind info entry per slot that
// names a run of four blocks.
#include <cstring>
#include <memory>

#include "store/ta_info_fields.h"
#include "store/ta_info_store.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

using namespace ta_fields;

namespace {

constexpr uint32_t slot_count = tainfo_bind_slots;

// The checked record of a slot's bind info; a store code when there is none.
int slot_record(Frame_manager &frames, const Store_frame &ta, uint32_t slot, Store_frame **bind,
                Bind_record *record)
{
    // The slot is not checked here; callers make sure it is below slot_count, since bind_index
    // turns it straight into a byte offset.
    const uint16_t index = bind_index(ta, slot);
    if (index == no_index) {
        vk_pf_log_err("bind info idx is invalid.\n");
        return TA_STORE_BIND_INFO_INVALID;
    }
    if ((*bind = frames.find_bind_info_entry(index)) == nullptr) {
        vk_pf_log_err("bind info does not exist.\n");
        return TA_STORE_BIND_INFO_INVALID;
    }
    if (!bind_record(frames, **bind, record)) {
        vk_pf_log_err("bind info block record is invalid.\n");
        return TA_STORE_BIND_INFO_INVALID;
    }
    return TA_STORE_OK;
}

// A new bind info and run for an empty slot, the data written into the run.
int create_item(Frame_manager &frames, Store_frame &ta, uint32_t slot, const uint8_t *data, uint32_t offset,
                uint32_t length, std::unique_ptr<Data_run> &run)
{
    // The TA record stays untouched until both the bind info and the run exist, so on failure the
    // caller has only new items to undo.
    if (bind_index(ta, slot) != no_index)
        return TA_STORE_BIND_SLOT_USED;
    // The length counts from byte 0 of the item, not from offset: 20 bytes at offset 100 give 120,
    // and bytes 0 to 99 read as zero because a new run is zero-filled.
    Store_frame *bind = frames.new_bind_info_entry(bind_kind_data, offset + length);
    if (bind == nullptr) {
        vk_pf_log_err("bind info is full.\n");
        return TA_STORE_BIND_INFO_FULL;
    }
    run = frames.find_data_entry(FRAME_BIND_DATA, 0, 0, true);
    if (!run) {
        vk_pf_log_err("bind data is full.\n");
        return TA_STORE_BIND_DATA_FULL;
    }
    // The inverse of run_start: a run that begins 8 blocks after the first data block has index 8
    // / 4 = 2.
    const uint32_t data_index = (run->first_block() - frames.first_block(FRAME_BIND_DATA)) / bind_data_blocks;
    vkbytes::store_le32(bind->bytes + bind_off_data, data_index);
    std::memcpy(run->edit() + offset, data, length);
    set_bind_index(ta, slot, static_cast<uint16_t>(bind->index));
    // The TA record is a stored frame, so its block is written after those of the new bind info
    // and run it now refers to. The bind info itself is still pending and needs no such call.
    frames.rewritten(&ta);
    return TA_STORE_OK;
}

// The item rewritten out of place: a new run gets the old content with the
// data over it, then the bind info names the new run, then the old run is
// freed. A cut leaves the old or the new item, never a mix.
int update_item(Frame_manager &frames, Store_frame &ta, uint32_t slot, const uint8_t *data, uint32_t offset,
                uint32_t length, std::unique_ptr<Data_run> &old_run, std::unique_ptr<Data_run> &new_run)
{
    if (bind_index(ta, slot) == no_index)
        return TA_STORE_BIND_SLOT_EMPTY;
    Store_frame *bind = nullptr;
    Bind_record record{};
    if (const int err = slot_record(frames, ta, slot, &bind, &record); err != TA_STORE_OK)
        return err;
    // This only describes the blocks; the content arrives with reload().
    old_run = frames.find_data_entry(FRAME_BIND_DATA, run_start(frames, record.data_index), bind_data_blocks,
                                     false);
    if (!old_run)
        return TA_STORE_BIND_INFO_INVALID;
    // A write of all 1024 bytes needs nothing from the old run, so it works even if that run
    // cannot be read. A write of 24 bytes at offset 1000 also ends at 1024, but bytes 0 to 999
    // must be carried over.
    const bool whole = offset == 0 && length == bind_data_size;
    if (!whole && old_run->reload() != 0)
        return TA_STORE_BIND_WRITE_FAILED;
    new_run = frames.find_data_entry(FRAME_BIND_DATA, 0, 0, true);
    if (!new_run) {
        vk_pf_log_err("bind data is full.\n");
        return TA_STORE_BIND_DATA_FULL;
    }
    uint8_t *bytes = new_run->edit();
    // The full run is copied, not just the recorded length, and before the new data is laid over
    // it.
    if (!whole)
        std::memcpy(bytes, old_run->data(), bind_data_size);
    std::memcpy(bytes + offset, data, length);
    // Must follow the copy above, because removing the entry zeroes the old run's buffer. On
    // failure the bind info still names the old run.
    if (frames.remove_data_entry(FRAME_BIND_DATA, *old_run) != 0)
        return TA_STORE_BIND_WRITE_FAILED;
    const uint32_t new_index =
        (new_run->first_block() - frames.first_block(FRAME_BIND_DATA)) / bind_data_blocks;
    vkbytes::store_le32(bind->bytes + bind_off_data, new_index);
    // The recorded length can grow but not shrink. With 100 bytes stored, 30 bytes at offset 20
    // leave it at 100, and 30 bytes at offset 90 raise it to 120.
    if (offset + length > record.length)
        vkbytes::store_le32(bind->bytes + bind_off_length, offset + length);
    // The TA record keeps the same bind info index, so this is the one stored frame that changes.
    frames.rewritten(bind);
    return TA_STORE_OK;
}

}  // namespace

int get_ta_bind_data(Store_state &store, const Tee_uuid &uuid, uint32_t slot, uint32_t size, uint8_t *buffer,
                     uint32_t *out_len)
{
    if (out_len == nullptr || buffer == nullptr || size == 0)
        return TA_STORE_BAD_ARGUMENT;
    if (slot >= slot_count) {
        vk_pf_log_err("idx out of range.\n");
        return TA_STORE_BAD_ARGUMENT;
    }
    Frame_manager *frames = nullptr;
    Store_frame *ta = nullptr;
    if (const int err = stored_ta(store, uuid, __func__, &frames, &ta); err != TA_STORE_OK)
        return err;
    Store_frame *bind = nullptr;
    Bind_record record{};
    if (const int err = slot_record(*frames, *ta, slot, &bind, &record); err != TA_STORE_OK)
        return err;
    auto run = frames->find_data_entry(FRAME_BIND_DATA, run_start(*frames, record.data_index),
                                       bind_data_blocks, false);
    if (!run) {
        vk_pf_log_err("bind info block can not be found.\n");
        return TA_STORE_BIND_INFO_INVALID;
    }
    if (run->reload() != 0)
        return TA_STORE_BIND_READ_FAILED;
    // Gives the smaller of the two sizes: of 300 stored bytes, a size of 128 yields 128 and a size
    // of 512 yields 300. A shortened read is not reported as an error, and the buffer beyond n is
    // left as it was.
    const uint32_t n = size < record.length ? size : record.length;
    std::memcpy(buffer, run->data(), n);
    *out_len = n;
    return TA_STORE_OK;
}

int update_ta_bind_data(Store_state &store, const Tee_uuid &uuid, uint32_t slot, const uint8_t *data,
                        uint32_t offset, uint32_t length, bool create)
{
    if (data == nullptr || length == 0)
        return TA_STORE_BAD_ARGUMENT;
    if (slot >= slot_count) {
        vk_pf_log_err("idx out of range.\n");
        return TA_STORE_BAD_ARGUMENT;
    }
    // Testing offset first keeps the subtraction from going below zero. A plain sum could wrap:
    // offset 1000 with length 0xFFFFFFFF adds up to 999 in 32 bits. At offset 1000, a length of 24
    // passes and 25 is refused.
    if (offset > bind_data_size || length > bind_data_size - offset) {
        vk_pf_log_err("data_len out of range.\n");
        return TA_STORE_BAD_ARGUMENT;
    }
    Frame_manager *frames = nullptr;
    Store_frame *ta = nullptr;
    if (const int err = stored_ta(store, uuid, __func__, &frames, &ta); err != TA_STORE_OK)
        return err;
    // Both runs are owned here, outside the helpers, because the frame manager keeps plain
    // pointers to them until the commit below has finished.
    std::unique_ptr<Data_run> old_run;
    std::unique_ptr<Data_run> new_run;
    const int err = create ? create_item(*frames, *ta, slot, data, offset, length, new_run)
                           : update_item(*frames, *ta, slot, data, offset, length, old_run, new_run);
    if (err != TA_STORE_OK) {
        if (new_run)
            frames->remove_data_entry(FRAME_BIND_DATA, *new_run);
        // Undoes the new bind info that create_item leaves pending when no data run is free.
        frames->purge_pending();
        return err;
    }
    // The new bind info has to join its list before the commit; an update has no new frame.
    frames->commit_pending();
    return store.commit() == 0 ? TA_STORE_OK : TA_STORE_BIND_WRITE_FAILED;
}
