// Test helper: a window in private memory, commands written into it and run
// by the agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "normal_world/file_agent.h"
#include "vkvfs/window.h"

namespace nw_test {

class Agent_window {
public:
    explicit Agent_window(size_t size = vkvfs::window_min);
    ~Agent_window();

    const std::filesystem::path &sandbox() const { return sandbox_; }
    nw::File_agent &agent() { return agent_; }
    std::vector<uint8_t> &bytes() { return window_; }
    uint8_t *payload() { return window_.data() + vkvfs::payload_offset; }

    // Writes the command (with the strings as its payload) and runs it; the
    // result word.
    int32_t run(uint32_t command, const std::vector<std::string> &strings = {}, uint32_t arg1 = 0,
                uint32_t arg2 = 0, uint32_t arg3 = 0);

private:
    std::filesystem::path sandbox_;
    nw::File_agent agent_;
    std::vector<uint8_t> window_;
};

inline constexpr uint32_t nw_rdonly = 0;
inline constexpr uint32_t nw_rdwr = 02;
inline constexpr uint32_t nw_creat = 0100;

}  // namespace nw_test
