/*
 * Stores a record through the storage TA, renames it, reboots the device and compares what the TA
 * then reads back. Each half opens its own client context and session, and the first pair ends
 * before the shutdown. Between the halves, with the old board destroyed and the new one not yet
 * booted, the files under the sandbox directory are printed. The directory stays the same across
 * the reboot, while the board pointer in the caller's state is replaced.
 */
#include "storage_demo.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "storage_ta_client.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string record = "the secure side keeps this record";

// Two bytes "Hi" give "4869 (2 bytes)". Beyond n bytes the hex stops and "..." follows, while the
// count remains the full size.
std::string hex_prefix(const fs::path &file, size_t n)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::string out;
    char two[3];
    for (size_t i = 0; i < std::min(n, bytes.size()); ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
        out += two;
    }
    return out + (bytes.size() > n ? "..." : "") + " (" + std::to_string(bytes.size()) + " bytes)";
}

// What the normal world holds of the storage partitions.
void show_normal_world(const fs::path &dir)
{
    std::printf("vk_demo: the normal world's storage directory holds:\n");
    std::error_code ec;
    const fs::path root = dir / board::device_files::sandbox / "data/vendor/wyx";
    // With ec passed, a root that does not exist gives an empty listing instead of an exception.
    for (const auto &e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file())
            std::printf("vk_demo:   %s: %s\n", fs::relative(e.path(), root).c_str(),
                        hex_prefix(e.path(), 24).c_str());
}

// A context and a session on the storage TA of the running device.
template <class F>
bool with_storage_ta(const fs::path &dir, F use)
{
    TEEC_Context context{};
    if (TEEC_InitializeContext(dir.c_str(), &context) != TEEC_SUCCESS)
        return false;
    bool ok = false;
    {
        // The inner scope destroys the session before its context is finalised.
        storage_ta::Session ta(context);
        if (ta.is_open())
            ok = use(ta);
        else
            std::printf("vk_demo: no session on the storage TA (0x%x)\n", ta.open_result());
    }
    TEEC_FinalizeContext(&context);
    return ok;
}

}  // namespace

bool secure_storage(Demo &d)
{
    const fs::path &dir = d.dir;
    std::unique_ptr<board::Board> &device = d.device;
    const bool stored = with_storage_ta(dir, [](storage_ta::Session &ta) {
        const bool ok =
            ta.store("draft", record) == TEEC_SUCCESS && ta.rename("draft", "note") == TEEC_SUCCESS;
        std::printf("vk_demo: the storage TA stored a record as 'draft' and renamed it 'note': %s\n",
                    ok ? "done" : "failed");
        return ok;
    });
    if (!stored)
        return false;
    std::printf("vk_demo: rebooting the device\n");
    const bool down = device->shutdown();
    device.reset();
    show_normal_world(dir);
    std::string error;
    device = board::Board::boot(dir / board::device_files::config, error, true);
    // Tested left to right: device is checked for null before it is used, and a failed shutdown
    // fails the step even when a new board was made.
    if (!down || !device || !device->boot_normal_world(20s)) {
        std::printf("vk_demo: the device did not come up again %s\n", error.c_str());
        return false;
    }
    return with_storage_ta(dir, [](storage_ta::Session &ta) {
        const auto names = ta.list();
        std::printf("vk_demo: after the reboot the storage TA lists:");
        for (const std::string &n : names.value_or(std::vector<std::string>{}))
            std::printf(" '%s'", n.c_str());
        const auto back = ta.read("note");
        std::printf("\nvk_demo: and reads 'note' back: '%s'\n", back.value_or("(nothing)").c_str());
        // A read that gave no value compares unequal to the record, so it fails the step too.
        return back == record;
    });
}

}  // namespace demo
