// The demo's secure-storage step: the storage TA keeps a record, the device
// reboots, the TA reads it back; the normal world's view of the TA's files
// is shown in between.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "board/board.h"

namespace demo {

// Puts the signed storage TA where the device's normal world keeps TA images;
// false with error set when it cannot.
bool install_storage_ta(const std::filesystem::path &dir, std::string &error);
// Runs the step on the booted device of dir, which it reboots (device then
// holds the new one, or null when the reboot failed). True when the record
// came back.
bool show_secure_storage(const std::filesystem::path &dir, std::unique_ptr<board::Board> &device);

}  // namespace demo
