/*
 * Builds a device in the test process: a sandbox directory, the memory and semaphore services, and
 * a gate that passes the window to the file agent. The gate refuses to name the window until the
 * test has given it a size. Tests can then make the doorbell fail or swap the agent for a function
 * of their own.
 */
#include "test_device.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace svc_fakes {
namespace {

std::filesystem::path make_sandbox()
{
    return make_temp_dir("svc-sandbox-");
}

}  // namespace

Vfs_gate::Vfs_gate(nw::File_agent &agent, std::span<uint8_t> window, uint64_t pa)
    : agent_(agent), window_(window), pa_(pa), server_("TZ_vfs", this)
{}

Vfs_gate::~Vfs_gate() = default;

void Vfs_gate::give_window(uint32_t size)
{
    given_size_ = size;
}

void Vfs_gate::break_doorbell(int label)
{
    broken_label_ = label;
}

void Vfs_gate::replace_agent(std::function<void(std::span<uint8_t>)> fn)
{
    std::lock_guard lock(replacement_lock_);
    replacement_ = std::move(fn);
}

int Vfs_gate::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    const auto w = request_words(ios);
    const uint32_t opcode = w.empty() ? 0 : w[0];
    if (opcode == 1) {
        if (given_size_ == 0)
            return 19;
        ios.put_u64(pa_);
        ios.put_u32(given_size_);
        ios.put_u32(0);
        return 0;
    }
    if (opcode != 2)
        return -38;
    // A broken doorbell returns before the count, so doorbells() counts only commands that were
    // run.
    if (broken_label_ != 0)
        return broken_label_;
    ++doorbells_;
    std::function<void(std::span<uint8_t>)> replacement;
    {
        std::lock_guard lock(replacement_lock_);
        // Copied so that the function runs without the lock and may call replace_agent itself.
        replacement = replacement_;
    }
    // The command sees no more than the size given to the client, even when the chunk behind it is
    // larger.
    if (replacement)
        replacement(window_.first(std::min<size_t>(given_size_, window_.size())));
    else
        agent_.execute(window_.first(std::min<size_t>(given_size_, window_.size())));
    ios.put_u32(0);
    return 0;
}

// The gate's window comes from memory_, which is declared before gate_ and so already exists here.
Test_device::Test_device(bool with_sem)
    : sandbox_(make_sandbox()), agent_(sandbox_.string(), "/proc/product_info"),
      gate_(agent_, window(), window_pa)
{
    if (with_sem)
        sem_.emplace();
}

Test_device::~Test_device()
{
    std::error_code ignored;
    std::filesystem::remove_all(sandbox_, ignored);
}

}  // namespace svc_fakes
