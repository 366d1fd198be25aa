// The virtual RPMB: an unauthenticated emulation in a normal-world file,
// block b at byte b * 256. Only a development (unfused) device may use it.
#pragma once

#include <cstdint>

#include "rpmb_state.h"

namespace blockstore {

inline constexpr const char *virtual_rpmb_dir = "/data/vendor/wyx/system";
inline constexpr const char *virtual_rpmb_file = "/data/vendor/wyx/system/rpmb.txt";

// Sets the virtual RPMB up: 0, 0x5EADBEEF while the normal world's data
// partition is not ready, -1 on a fused device or when the file cannot be
// made.
int init_virtual_rpmb(Rpmb_state &s);

// Write or read size bytes from the block address: 0, -1, or the failing
// call's result. Blocks past the end of the file read as erased (zero).
int rpmb_req_vfs_write(Rpmb_state &s, uint16_t address, uint32_t size, const uint8_t *data);
int rpmb_req_vfs_read(Rpmb_state &s, uint16_t address, uint32_t size, uint8_t *out);

}  // namespace blockstore
