// The default device that the board boots without a configuration of its
// own: the repository's configuration and start description, with the
// build's programs and read-only file set, and the build's signed sample TAs
// installed in its normal world's files.
#pragma once

#include <filesystem>
#include <string>

namespace board {

// Writes the default device into dir (made if missing); false with error.
bool write_default_device(const std::filesystem::path &dir, std::string &error);

}  // namespace board
