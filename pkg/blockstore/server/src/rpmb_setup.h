// Set-up of the RPMB device in the mode the monitor reported, and the probe
// of its key status.
#pragma once

#include <cstdint>

#include "rpmb_state.h"

namespace blockstore {

inline constexpr int partition_not_ready = 0x5EADBEEF;
// The key service's id of the RPMB authentication key.
inline constexpr uint32_t rpmb_key_id = 1;

// The mode and its block functions.
void select_rpmb_mode(Rpmb_state &s, uint32_t mode);

// 0 ready (or, with the key not programmed, usable for programming it), 1
// key not programmed and the counter unreadable, 2 key not matching (also
// when the device reports no key that the boot stage reported programmed),
// 0x5EADBEEF the normal world's partition not ready, -1 failure or an
// unknown status. Sets "rpmb.flag" in the normal world.
int init_rpmb_device(Rpmb_state &s);

// Opens the device node (closing a descriptor left open): 0 or -1.
int open_rpmb_device(Rpmb_state &s);
void close_rpmb_device(Rpmb_state &s);
// Sets the normal world's property "rpmb.flag".
void set_rpmb_flag(const char *value);

// 0 matched, 1 not programmed, 2 not matching, -1 other.
int rpmb_get_key_status(Rpmb_state &s);

}  // namespace blockstore
