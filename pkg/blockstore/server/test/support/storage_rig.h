// The storage server's surroundings in one test process: the secure
// monitor of the device (installed as the process's kernel), the key
// service, the normal world's file agent behind "TZ_vfs" with its window
// handed over, and the normal world's RPMB device at "/dev/rpmb0", made
// fresh for each test.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "board/device_config.h"
#include "board/monitor.h"
#include "fake_key_service.h"
#include "normal_world/rpmb_device.h"
#include "test_device.h"

namespace storage_test {

class Storage_rig {
public:
    // The process's rig: the file-system client maps the window once.
    static Storage_rig &instance();

    // The monitor of the last configuration.
    board::Monitor &monitor();
    svc_fakes::Test_device &device() { return *device_; }
    const std::filesystem::path &sandbox() const { return device_->sandbox(); }
    std::optional<std::string> property(const std::string &name) const
    {
        return device_->agent().property(name);
    }

    // A new RPMB device (erased, no key) of that size behind "/dev/rpmb0".
    nw::Rpmb_device &new_rpmb(uint32_t blocks = 0x400, uint32_t max_write_blocks = 16);
    // The same device's state, opened again (a reboot of the device).
    nw::Rpmb_device &reopen_rpmb();
    nw::Rpmb_device &rpmb() { return *rpmb_; }

    // The monitor's answers are those of config; the platform word is set.
    void configure(const board::Device_config &config);
    void set_platform_word(uint32_t word);

private:
    class Kernel;
    Storage_rig();
    std::filesystem::path state_file() const;

    std::unique_ptr<Kernel> kernel_;
    std::unique_ptr<svc_fakes::Test_device> device_;
    std::unique_ptr<nw::Rpmb_device> rpmb_;
    uint32_t blocks_ = 0, max_write_ = 0;
};

// Programs the key into the device as its first owner would (the fake key
// service's RPMB key by default).
void program_rpmb_key(nw::Rpmb_device &device, const Key32 &key = fake_rpmb_key());

// A device configuration with answers for the storage server: root of
// trust words i at byte i, KM4 data, eMMC mode, key programmed.
board::Device_config storage_config();

}  // namespace storage_test
