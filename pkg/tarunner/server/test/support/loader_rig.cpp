/*
 * Builds the environment a loader starts in and keeps it for the whole test process. The
 * constructor fills the boot file set, creates the RAM with two memory services over it, adds the
 * service objects to four server threads and publishes their capabilities by name. The pairs in
 * names_ are what restore and start_caps later read. rig_with_pool adds the shared pool on top of
 * rig.
 */
#include "loader_rig.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "casket/header_label.h"
#include "platform/env.h"
#include "platform/kernel_page.h"
#include "shm_pool.h"

namespace loader_test {

// The array counts its closing zero: "rig-lab" is 7 characters in 8 bytes, so the library's label
// size has to be 7.
static_assert(sizeof rig_header_label == casket::header_label_size + 1);

const TEE_UUID test_vra_uuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x80}};
const TEE_UUID test_vra_client_uuid = {
    0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x81}};
const TEE_UUID test_driver_uuid = {
    0x01020304, 0x0506, 0x0708, {0x99, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x90}};
const TEE_UUID stubborn_uuid = {0x7e57a000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
const TEE_UUID crash_at_start_uuid = {0x7e57a000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

Loader_rig::Loader_rig() : rom_(VK_DEVICE_ROM), vsd_(VK_TA_IMAGE_DIR)
{
    plat::local_kernel_page().set_log_word(3u << 2);  // no debug lines
    // The tests' own read-only files (the built-in test TAs) beside the device's.
    for (const auto &f : std::filesystem::directory_iterator(VK_TEST_ROM)) {
        std::ifstream in(f.path(), std::ios::binary);
        rom_.add_file(f.path().filename().string(),
                      {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    rom_.add_file(casket::header_label_file, {std::begin(rig_header_label), std::end(rig_header_label) - 1});
    // Made here and not in the initialiser list, since it needs the capabilities of its two gates,
    // which exist only once these are added to the thread.
    sst_ = std::make_unique<Fake_sst>(service_thread_.add(&sst_dir_), service_thread_.add(&sst_rpmb_));
    ram_ = board::Nw_ram::create({ram_base, ram_size}, {{secure_base, secure_size}});
    mem_ = std::make_unique<outside::Mem_service>(*ram_, false);
    mem_ns_ = std::make_unique<outside::Mem_service>(*ram_, true);
    names_ = {{"rom", rom_thread_.add(&rom_)},
              {"TZ_sem", sem_thread_.add(&sem_)},
              {"VSD", service_thread_.add(&vsd_)},
              {"sst_dyn_creat", service_thread_.add(sst_.get())},
              {"memory_client", mem_thread_.add(mem_.get())},
              {"memory_client_ns", mem_thread_.add(mem_ns_.get())},
              {"TZ_msg", service_thread_.add(&status_)}};
    for (const char *name : {"TZ_reetime", "TZ_devinf", "TZ_vfs", "icu", "irq_state", "TZ_capmgr", "TZ_key",
                             "sst_l1_km", "sst_l2_km"}) {
        others_.push_back(std::make_unique<Null_service>());
        names_.emplace_back(name, service_thread_.add(others_.back().get()));
    }
    for (const auto &[name, cap] : names_)
        plat::env_set_cap(name, cap);
}

void Loader_rig::restore(const std::string &name)
{
    for (const auto &[n, cap] : names_)
        if (n == name)
            plat::env_set_cap(n, cap);
}

std::vector<plat::Start_cap> Loader_rig::start_caps() const
{
    std::vector<plat::Start_cap> caps;
    for (const auto &[name, cap] : names_)
        caps.push_back({name, cap, plat::rights::rws});
    return caps;
}

Loader_rig &rig()
{
    static auto *r = new Loader_rig;  // serves until the test process ends
    return *r;
}

Loader_rig &rig_with_pool()
{
    // Registration runs once, after the rig exists. A failure is remembered and fails the
    // expectation at each later call.
    static bool registered = [] {
        rig();
        VraMgmt::register_shm_pool(pool_base, pool_size);
        return VraMgmt::shm_pool() != nullptr;
    }();
    EXPECT_TRUE(registered);
    return rig();
}

bool process_gone(int pid, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Signal 0 only probes. A child that has ended but is not yet reaped still answers 0, so only
    // ESRCH counts as gone; another error means it exists.
    while (::kill(pid, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace loader_test
