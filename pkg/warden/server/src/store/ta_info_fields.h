// Field access of TA info and bind info entries, and the checks every index
// read from RPMB passes before it is used.
#pragma once

#include <cstdint>

#include "store/frame_manager.h"
#include "store/store_state.h"
#include "store/ta_info_store.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace ta_fields {

// The store's frames, or null with the error line of the named operation.
inline Frame_manager *loaded_frames(Store_state &store, const char *function)
{
    Frame_manager *frames = store.frames();
    if (frames == nullptr)
        vk_pf_log_err_at(function, "load frame manager context failed.\n");
    return frames;
}

// The frames and the TA's stored record, or the store code that says why not.
inline int stored_ta(Store_state &store, const Tee_uuid &uuid, const char *function, Frame_manager **frames,
                     Store_frame **ta)
{
    if ((*frames = loaded_frames(store, function)) == nullptr)
        return TA_STORE_NOT_LOADED;
    *ta = (*frames)->find_ta_info_entry(uuid, false);
    return *ta != nullptr ? TA_STORE_OK : TA_STORE_NO_TA_INFO;
}

inline uint16_t name_index(const Store_frame &ta)
{
    return vkbytes::load_le16(ta.bytes + tainfo_off_name);
}
inline void set_name_index(Store_frame &ta, uint16_t index)
{
    vkbytes::store_le16(ta.bytes + tainfo_off_name, index);
}
inline uint16_t bind_index(const Store_frame &ta, uint32_t slot)
{
    return vkbytes::load_le16(ta.bytes + tainfo_off_bind + 2 * slot);
}
inline void set_bind_index(Store_frame &ta, uint32_t slot, uint16_t index)
{
    vkbytes::store_le16(ta.bytes + tainfo_off_bind + 2 * slot, index);
}

// A bind info's data run as stored, once checked: an allocated data entry
// index below the maximum, four blocks and a length of 1 to 1024 bytes.
struct Bind_record {
    uint32_t data_index;
    uint32_t length;
};
inline bool bind_record(Frame_manager &frames, const Store_frame &bind, Bind_record *out)
{
    const auto data = static_cast<int32_t>(vkbytes::load_le32(bind.bytes + bind_off_data));
    const uint16_t blocks = vkbytes::load_le16(bind.bytes + bind_off_blocks);
    const uint32_t length = vkbytes::load_le32(bind.bytes + bind_off_length);
    if (data < 0 || !frames.data_entry_in_use(static_cast<uint32_t>(data)) || blocks != bind_data_blocks ||
        length == 0 || length > bind_data_size)
        return false;
    *out = {static_cast<uint32_t>(data), length};
    return true;
}
inline uint32_t run_start(Frame_manager &frames, uint32_t data_index)
{
    return frames.first_block(FRAME_BIND_DATA) + bind_data_blocks * data_index;
}

}  // namespace ta_fields
