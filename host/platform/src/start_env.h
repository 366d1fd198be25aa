// The task's own start environment as read from its bootstrap record (or
// made up for a process started without one).
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/task.h"

namespace plat::detail {

struct Start_env_data {
    std::mutex lock;  // guards names (the test hook may change them)
    std::vector<std::pair<std::string, Cap>> names;
    std::array<Cap, static_cast<size_t>(Env_cap::count)> std_caps{};
    std::vector<std::string> args;
    std::vector<Start_aux> aux;
    std::vector<uint32_t> words;
    Cap kernel = invalid_cap;
    Cap kernel_page = invalid_cap;
};

// Read on first use.
Start_env_data &start_env();

Cap start_env_kernel_channel();

// Environment variable that names the inherited bootstrap descriptor.
inline constexpr const char *boot_fd_variable = "VK_BOOT_FD";

}  // namespace plat::detail
