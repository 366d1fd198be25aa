/*
 * Stands up one process-wide environment for storage server tests: a kernel whose smc calls a
 * monitor answers, a fake key service, a test device and an RPMB device kept in a state file. The
 * first instance call builds the rig, and the constructor installs the kernel before it starts the
 * key service and hands over the window. Later calls swap parts underneath: configure replaces the
 * monitor, while new_rpmb and reopen_rpmb replace the RPMB device behind the same agent.
 */
#include "storage_rig.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "blockstore/rpmb_frame.h"
#include "board/device_monitor.h"
#include "platform/kernel.h"
#include "platform/kernel_page.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace storage_test {

// The process's kernel: the monitor of the current configuration, one
// monitor state for the process.
class Storage_rig::Kernel final : public plat::Kernel_services {
public:
    Kernel() { configure(storage_config()); }
    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        std::lock_guard g(lock_);
        return monitor_->call(in, out, caller_);
    }
    plat::Kernel_reply create_smc() override
    {
        std::lock_guard g(lock_);
        return monitor_->create();
    }
    void configure(const board::Device_config &c)
    {
        // Built and given its handlers outside the lock, so a concurrent smc meets either the old
        // monitor or a complete new one.
        auto m = std::make_unique<board::Monitor>();
        board::install_device_handlers(*m, c, {[](uint32_t) {}, [] {}, [] {}, {}});
        std::lock_guard g(lock_);
        monitor_ = std::move(m);
        caller_ = {};
    }
    // The reference holds until the next configure, which destroys this monitor.
    board::Monitor &monitor()
    {
        std::lock_guard g(lock_);
        return *monitor_;
    }

private:
    std::mutex lock_;
    std::unique_ptr<board::Monitor> monitor_;
    board::Monitor::Caller caller_;
};

board::Device_config storage_config()
{
    board::Device_config c;
    for (size_t i = 0; i < c.rot_info.size(); ++i)
        c.rot_info[i] = static_cast<uint8_t>(i + 1);
    c.rpmb_mode = 0;
    c.preloader_key_status = 0;
    return c;
}

Storage_rig &Storage_rig::instance()
{
    // Serves until the process ends; only the directories are removed then.
    static Storage_rig *rig = [] {
        auto *r = new Storage_rig;
        // An atexit handler cannot capture, so the paths are statics; being constructed before the
        // handler is registered, they are destroyed only after it has run.
        static const std::filesystem::path sandbox = r->sandbox(), state = r->state_file();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(sandbox, ignored);
            std::filesystem::remove(state, ignored);
        });
        return r;
    }();
    return *rig;
}

Storage_rig::Storage_rig()
    : kernel_(std::make_unique<Kernel>()), device_(std::make_unique<svc_fakes::Test_device>())
{
    plat::set_local_kernel(kernel_.get());
    serve_fake_key_service();
    device_->gate().give_window(vkvfs::window_min);
    std::filesystem::create_directories(sandbox() / "data/vendor/wyx");
}

board::Monitor &Storage_rig::monitor()
{
    return kernel_->monitor();
}

void Storage_rig::configure(const board::Device_config &config)
{
    kernel_->configure(config);
}

void Storage_rig::set_platform_word(uint32_t word)
{
    plat::local_kernel_page().set_platform_word(word);
}

std::filesystem::path Storage_rig::state_file() const
{
    // A sibling of the sandbox, not a file in it: /tmp/x gives /tmp/x.rpmb, which is why exit
    // removes it separately.
    return sandbox().parent_path() / (sandbox().filename().string() + ".rpmb");
}

nw::Rpmb_device &Storage_rig::new_rpmb(uint32_t blocks, uint32_t max_write_blocks)
{
    std::filesystem::remove(state_file());
    blocks_ = blocks;
    max_write_ = max_write_blocks;
    return reopen_rpmb();
}

// Needs an earlier new_rpmb, since both sizes are 0 until then.
nw::Rpmb_device &Storage_rig::reopen_rpmb()
{
    std::string error;
    auto fresh = nw::Rpmb_device::open(state_file(), blocks_, max_write_, error);
    if (!fresh)
        std::abort();
    // The agent is switched over first, because the assignment below destroys the old device and
    // ends every reference to it.
    device_->agent().add_device(blockstore::rpmb::device_node, fresh.get());
    rpmb_ = std::move(fresh);  // the agent no longer reaches the old one
    return *rpmb_;
}

void program_rpmb_key(nw::Rpmb_device &device, const Key32 &key)
{
    std::vector<uint8_t> frame(blockstore::rpmb::frame_size);
    std::copy(key.begin(), key.end(), frame.begin() + blockstore::rpmb::off_key_mac);
    vkbytes::store_be16(&frame[blockstore::rpmb::off_type], blockstore::rpmb::type_program_key);
    // The result is big-endian, so its low byte is the second one.
    if (device.control(blockstore::rpmb::ioctl::program_key, frame) != 0 ||
        frame[blockstore::rpmb::off_result + 1] != 0)
        std::abort();
}

}  // namespace storage_test
