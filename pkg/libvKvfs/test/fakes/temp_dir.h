// Temporary directories of test devices that live as long as the process:
// each is removed, with everything in it, when the process ends.
#pragma once

#include <filesystem>
#include <string>

namespace svc_fakes {

// A fresh directory in the system's temporary directory, named prefix and
// six random characters.
std::filesystem::path make_temp_dir(const std::string &prefix);

}  // namespace svc_fakes
