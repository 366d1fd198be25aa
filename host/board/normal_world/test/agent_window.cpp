/*
 * Gives each test a scratch directory, an agent rooted in its "root" folder and a window in
 * memory. run encodes one command into the window, lets the agent execute it before returning, and
 * reads the result from the command word, where the agent leaves it.
 */
#include "agent_window.h"

#include <cstdlib>
#include <cstring>

#include "vkbytes/byte_order.h"

namespace nw_test {
namespace {

std::filesystem::path make_dir()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real name.
    std::string dir = (std::filesystem::temp_directory_path() / "nw-agent-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
        std::abort();
    std::filesystem::create_directory(std::filesystem::path(dir) / "root");
    return dir;
}

}  // namespace

// The sandbox is the "root" folder inside a private directory, so tests can
// put files beside it that must stay out of reach.
Agent_window::Agent_window(size_t size)
    : sandbox_(make_dir()), agent_((sandbox_ / "root").string(), "/proc/info"), window_(size)
{}

Agent_window::~Agent_window()
{
    std::error_code ignored;
    std::filesystem::remove_all(sandbox_, ignored);
}

int32_t Agent_window::run(uint32_t command, const std::vector<std::string> &strings, uint32_t arg1,
                          uint32_t arg2, uint32_t arg3)
{
    size_t used = 0;
    for (const auto &s : strings) {
        // The terminating zero is copied too, so "/a" and "/b" take 6 bytes together. The total
        // must fit in the window's payload.
        std::memcpy(payload() + used, s.c_str(), s.size() + 1);
        used += s.size() + 1;
    }
    vkbytes::store_le32(&window_[vkvfs::off_command], command);
    // The length counts from the start of the window, so it includes the bytes before the payload.
    vkbytes::store_le32(&window_[vkvfs::off_length], static_cast<uint32_t>(vkvfs::payload_offset + used));
    vkbytes::store_le32(&window_[vkvfs::off_arg1], arg1);
    vkbytes::store_le32(&window_[vkvfs::off_arg2], arg2);
    vkbytes::store_le32(&window_[vkvfs::off_arg3], arg3);
    agent_.execute(window_);
    return static_cast<int32_t>(vkbytes::load_le32(&window_[vkvfs::off_command]));
}

}  // namespace nw_test
