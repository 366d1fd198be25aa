// The demo's state, and its secure-storage step: the storage TA keeps a
// record, the device reboots, the TA reads it back; the normal world's view
// of the TA's files is shown in between.
#pragma once

#include <filesystem>
#include <memory>

#include "board/board.h"

namespace demo {

struct Demo {
    std::filesystem::path dir;
    std::unique_ptr<board::Board> device;
};

// Runs on the booted device, which it reboots (d.device then holds the new
// one, or null when the reboot failed). True when the record came back.
bool secure_storage(Demo &d);

}  // namespace demo
