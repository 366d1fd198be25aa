// One record per TA in the secure store: UUID, name, anti-rollback counter,
// flag byte, 24 reserved bytes and up to two bound data items. Every change is
// on RPMB before the operation answers 0.
#pragma once

#include <cstdint>

#include "store/store_state.h"
#include "tee_uuid.h"

inline constexpr uint32_t ta_name_size = 125;  // at most 124 characters and a NUL

struct Ta_info {
    Tee_uuid uuid;
    char name[ta_name_size];
    int32_t counter;
    uint8_t flag;
    uint8_t reserved[24];
};

// Result codes of the store.
enum : int {
    TA_STORE_OK = 0,
    TA_STORE_BAD_ARGUMENT = 1,
    TA_STORE_NOT_LOADED = 4,  // no frames: the store is not initialised
    TA_STORE_NO_NAME = 1000,
    TA_STORE_NO_TA_INFO = 1001,
    TA_STORE_TA_INFO_EXISTS = 1002,
    TA_STORE_TA_INFO_FULL = 1003,
    TA_STORE_TA_INFO_NOT_REMOVED = 1005,
    TA_STORE_BIND_INFO_FULL = 1006,
    TA_STORE_BIND_SLOT_EMPTY = 1007,
    TA_STORE_BIND_SLOT_USED = 1008,
    TA_STORE_BIND_INFO_NOT_REMOVED = 1009,
    TA_STORE_BIND_INFO_INVALID = 1010,
    TA_STORE_BIND_DATA_FULL = 1011,
    TA_STORE_BIND_WRITE_FAILED = 1013,
    TA_STORE_BIND_READ_FAILED = 1014,
    TA_STORE_COMMIT_FAILED = 1015,  // RPMB did not take the change; the store reloads
};

int get_ta_info(Store_state &store, const Tee_uuid &uuid, Ta_info *out);
int update_ta_info(Store_state &store, const Tee_uuid &uuid, Ta_info info, bool create);
// Up to size bytes of bound item slot (0 or 1) into buffer; *out_len = the bytes given.
int get_ta_bind_data(Store_state &store, const Tee_uuid &uuid, uint32_t slot, uint32_t size, uint8_t *buffer,
                     uint32_t *out_len);
// Writes length bytes at offset of bound item slot (offset + length <= 1024).
int update_ta_bind_data(Store_state &store, const Tee_uuid &uuid, uint32_t slot, const uint8_t *data,
                        uint32_t offset, uint32_t length, bool create);
int delete_ta_info(Store_state &store, const Tee_uuid &uuid);

// The stored anti-rollback counter (0 for a TA without a record). 0, -1 for a
// null out, or a store code.
int read_ta_counter(Store_state &store, const Tee_uuid &uuid, int32_t *out);
// Sets the counter; it never goes down. 0; -1 when the stored counter is
// higher; a store code (nothing confirmed then).
int write_ta_counter(Store_state &store, const Tee_uuid &uuid, int32_t counter);
