/*
 * Reads, writes and deletes TA records by editing cached frame bytes and then committing them
 * through the store. Each change first settles which frames are new or taken out, then commits
 * once, so the record, its name and its bound items change together. Where a deletion fails after
 * bytes were edited, the store is invalidated rather than repaired. The counter functions sit on
 * top of the record functions and carry the whole record through a read and an update.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "store/ta_info_fields.h"
#include "store/ta_info_store.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

using namespace ta_fields;

int get_ta_info(Store_state &store, const Tee_uuid &uuid, Ta_info *out)
{
    if (out == nullptr)
        return TA_STORE_BAD_ARGUMENT;
    Frame_manager *frames = nullptr;
    Store_frame *ta = nullptr;
    if (const int err = stored_ta(store, uuid, __func__, &frames, &ta); err != TA_STORE_OK)
        return err;
    // Nothing is written to out before this point; read_ta_counter and write_ta_counter rely on
    // that to see a zero counter when there is no record.
    out->uuid = tee_uuid_load(ta->bytes + tainfo_off_uuid);
    out->counter = static_cast<int32_t>(vkbytes::load_le32(ta->bytes + tainfo_off_counter));
    out->flag = ta->bytes[tainfo_off_flag];
    std::memcpy(out->reserved, ta->bytes + tainfo_off_reserved, tainfo_reserved_size);
    // Cleared first, so a missing entry, one of another kind or one with a bad length yields an
    // empty name and still TA_STORE_OK.
    std::memset(out->name, 0, sizeof out->name);
    const uint16_t index = name_index(*ta);
    const Store_frame *name = index != no_index ? frames->find_name_entry(index) : nullptr;
    if (name != nullptr && name->bytes[name_off_kind] == name_kind_ta) {
        const char *text = reinterpret_cast<const char *>(name->bytes + name_off_text);
        // Looks one byte past the limit: a result of name_text_max + 1 means no NUL was found in
        // range, and the text is rejected.
        const size_t n = strnlen(text, name_text_max + 1);
        if (n >= 1 && n <= name_text_max)
            std::memcpy(out->name, text, n);
    }
    return TA_STORE_OK;
}

int update_ta_info(Store_state &store, const Tee_uuid &uuid, Ta_info info, bool create)
{
    Frame_manager *frames = loaded_frames(store, __func__);
    if (frames == nullptr)
        return TA_STORE_NOT_LOADED;
    // The record is found by the uuid argument; info.uuid is not used in this function.
    Store_frame *ta = frames->find_ta_info_entry(uuid, false);
    if (create && ta != nullptr)
        return TA_STORE_TA_INFO_EXISTS;
    if (create && (ta = frames->find_ta_info_entry(uuid, true)) == nullptr)
        return TA_STORE_TA_INFO_FULL;
    if (ta == nullptr)
        return TA_STORE_NO_TA_INFO;
    uint16_t index = no_index;
    const size_t name_len = strnlen(info.name, sizeof info.name);
    // An empty name leaves index at no_index, which takes the name off an existing record. Callers
    // that want to keep it must pass it in again.
    if (name_len != 0) {
        index = frames->find_name_entry_idx(info.name, static_cast<uint32_t>(name_len), name_kind_ta, true);
        if (index == no_index) {
            // No byte of an existing record has changed yet, so only a record made by this call
            // has to be given back.
            if (create)
                frames->release_ta_info_entry(ta);
            frames->purge_pending();
            return TA_STORE_NO_NAME;
        }
    }
    const uint16_t old_index = name_index(*ta);
    vkbytes::store_le32(ta->bytes + tainfo_off_counter, static_cast<uint32_t>(info.counter));
    ta->bytes[tainfo_off_flag] = info.flag;
    std::memcpy(ta->bytes + tainfo_off_reserved, info.reserved, tainfo_reserved_size);
    set_name_index(*ta, index);
    frames->rewritten(ta);
    // Must come before the purge_pending below, which would otherwise undo a TA record or name
    // entry made by this call.
    frames->commit_pending();
    // The same text finds the same entry, so an unchanged name is left alone. Going from entry 3
    // to entry 5 removes entry 3.
    if (old_index != index && old_index != no_index) {
        // This record already names the new entry, so 0 means another TA info entry still uses the
        // old one. It then stays, and the update goes on.
        if (frames->remove_name_entry(old_index) == 0)
            vk_pf_log_err("remove name entry failed.\n");
        frames->purge_pending();
    }
    return store.commit() == 0 ? TA_STORE_OK : TA_STORE_COMMIT_FAILED;
}

int delete_ta_info(Store_state &store, const Tee_uuid &uuid)
{
    Frame_manager *frames = nullptr;
    Store_frame *ta = nullptr;
    if (const int err = stored_ta(store, uuid, __func__, &frames, &ta); err != TA_STORE_OK)
        return err;
    const uint16_t old_name = name_index(*ta);
    if (old_name != no_index) {
        // Cleared before the removal, which is refused while a TA info entry still names the
        // entry.
        set_name_index(*ta, no_index);
        if (frames->remove_name_entry(old_name) == 0)
            vk_pf_log_err("remove name entry failed.\n");
    }
    // Keeps the runs alive until the commit at the end; moving the pointers does not move the
    // runs.
    std::vector<std::unique_ptr<Data_run>> runs;
    int result = TA_STORE_OK;
    for (uint32_t slot = 0; slot < tainfo_bind_slots && result == TA_STORE_OK; ++slot) {
        const uint16_t index = bind_index(*ta, slot);
        Store_frame *bind = index != no_index ? frames->find_bind_info_entry(index) : nullptr;
        if (bind == nullptr)
            continue;
        Bind_record record{};
        std::unique_ptr<Data_run> run;
        // Read while the bind info is still in its list. If its record fails the checks, the bind
        // info is removed but no run is freed on the word of a bad index.
        if (bind_record(*frames, *bind, &record))
            run = frames->find_data_entry(FRAME_BIND_DATA, run_start(*frames, record.data_index),
                                          bind_data_blocks, false);
        set_bind_index(*ta, slot, no_index);
        if (frames->remove_bind_info_entry(bind) == 0)
            result = TA_STORE_BIND_INFO_NOT_REMOVED;
        else if (run)
            runs.push_back(std::move(run));
    }
    if (result == TA_STORE_OK && frames->release_ta_info_entry(ta) != 1)
        result = TA_STORE_TA_INFO_NOT_REMOVED;
    if (result != TA_STORE_OK) {
        // The entry's bytes were changed in memory only: the store reads RPMB again.
        store.invalidate();
        return result;
    }
    // Runs are given up only once the TA record and its bind infos have been taken out.
    for (auto &run : runs)
        frames->remove_data_entry(FRAME_BIND_DATA, *run);
    frames->purge_pending();
    return store.commit() == 0 ? TA_STORE_OK : TA_STORE_COMMIT_FAILED;
}

int read_ta_counter(Store_state &store, const Tee_uuid &uuid, int32_t *out)
{
    if (out == nullptr)
        return -1;
    Ta_info info{};
    const int err = get_ta_info(store, uuid, &info);
    // A missing record is not an error here: info is still zero, so the answer is counter 0.
    if (err != TA_STORE_OK && err != TA_STORE_NO_TA_INFO)
        return err;
    *out = info.counter;
    return 0;
}

int write_ta_counter(Store_state &store, const Tee_uuid &uuid, int32_t counter)
{
    Ta_info info{};
    const int err = get_ta_info(store, uuid, &info);
    if (err != TA_STORE_OK && err != TA_STORE_NO_TA_INFO)
        return err;
    // A missing record counts as 0. With 5 stored, 4 is refused while 5 and 6 are written; with no
    // record, -1 is refused and 0 creates one.
    if (info.counter > counter)
        return -1;  // a counter is never lowered
    // Only the counter differs from what was read; name, flag and reserved bytes go back with it
    // because the update replaces them all.
    info.counter = counter;
    if (err == TA_STORE_NO_TA_INFO) {
        info.uuid = uuid;
        info.flag = 1;
        return update_ta_info(store, uuid, info, true);
    }
    return update_ta_info(store, uuid, info, false);
}
