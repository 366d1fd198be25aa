// The device's monitor handlers: answers from the configuration.
#pragma once

#include <functional>

#include "board/device_config.h"
#include "board/monitor.h"

namespace board {

struct Monitor_hooks {
    std::function<void(uint32_t level)> set_log_level;  // threshold 0..7
    std::function<void()> queues_ready;                 // the queues may be used now
    std::function<void()> notify_normal_world;
    // Whether the RPMB device holds a key, as the boot stage reads it.
    std::function<bool()> rpmb_key_programmed;
};

// Adds a handler for every function id of smc_ids.h.
void install_device_handlers(Monitor &m, const Device_config &c, Monitor_hooks hooks);

}  // namespace board
