// Commands of the secure side as the normal world's file agent runs them in
// its sandbox directory. One agent takes up to four commands per input, so
// that what one opens the next uses, in a sandbox directory made for the input.
//
// Input, per command: a 20-byte header (command, length and three argument
// words, little-endian), a little-endian u16 payload length, the payload.
// The window ends right after the payload, so a use past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "normal_world/file_agent.h"
#include "vkvfs/window.h"

namespace {

constexpr size_t header_size = vkvfs::off_arg3 + 4;
constexpr int max_commands = 4;

// A sandbox directory of its own for one input, removed with all in it at the end.
class Sandbox_dir {
public:
    Sandbox_dir()
    {
        char name[] = "/tmp/fuzz-file-agent-XXXXXX";
        if (mkdtemp(name) == nullptr)
            __builtin_trap();
        path_ = name;
    }
    ~Sandbox_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Sandbox_dir(const Sandbox_dir &) = delete;
    Sandbox_dir &operator=(const Sandbox_dir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Sandbox_dir sandbox;
    {
        nw::File_agent agent(sandbox.path(), "/fuzz/product");
        for (int i = 0; i < max_commands && size >= header_size + 2; ++i) {
            const size_t payload =
                std::min<size_t>(data[header_size] | data[header_size + 1] << 8, size - header_size - 2);
            std::vector<uint8_t> window(vkvfs::payload_offset + payload);
            std::memcpy(window.data(), data, header_size);
            std::memcpy(window.data() + vkvfs::payload_offset, data + header_size + 2, payload);
            agent.execute(window);
            data += header_size + 2 + payload;
            size -= header_size + 2 + payload;
        }
    }
    return 0;
}
