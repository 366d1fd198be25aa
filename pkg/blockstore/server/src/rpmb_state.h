// The RPMB device state of the program: the mode the monitor reported, the
// block functions it selects, the key status, and the eMMC device's
// counter, key and descriptor.
#pragma once

#include <cstdint>

#include "rpmb_frames.h"

namespace blockstore {

struct Rpmb_state;
// Block functions of a mode: size bytes from the block address.
using Block_writer = int (*)(Rpmb_state &, uint16_t address, uint32_t size, const uint8_t *data);
using Block_reader = int (*)(Rpmb_state &, uint16_t address, uint32_t size, uint8_t *out);

// Key status values.
namespace key_status {
inline constexpr int matched = 0;
inline constexpr int not_programmed = 1;
inline constexpr int not_matching = 2;
inline constexpr int unknown = -1;
}  // namespace key_status

struct rpmb_ctl_block {
    uint32_t write_counter = 0;
    uint8_t key[rpmb_key_size] = {};
};

struct Rpmb_state {
    uint32_t rpmb_mode = 0;  // 0 eMMC, otherwise the virtual file
    Block_writer write = nullptr;
    Block_reader read = nullptr;
    int g_rpmb_key_status = key_status::unknown;
    // What the boot stage reported; only it can say that the device is new.
    int preloader_key_status = key_status::unknown;
    uint8_t rpmb_inited = 0;
    int binding_status = 0;
    uint32_t max_wr_size = 0;
    rpmb_ctl_block rpmb_ctl;
    int fd = -1;  // the device node
};

}  // namespace blockstore
