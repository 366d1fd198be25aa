/*
 * Runs a storage server on a thread of the test process. The constructor first puts the partition
 * file, the report service and the gates in place, then starts the thread and waits for the
 * start's result. That thread owns the registry, serves until stop_ is set and unregisters its
 * objects itself. The destructor joins it before it takes the storage and then the services apart.
 */
#include "server_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "outside/sst_partition_file.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/region.h"
#include "storage_rig.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace storage_test {

const char *const test_partitions = "sst_l1_secmgr  rpmb 100 0    20 rw\n"
                                    "l1_sst_mgr     rpmb 100 8000 40 rw\n"
                                    "sst_l1_km      rpmb 100 3000 8  rw\n"
                                    "sst_l1_ro      rpmb 100 3800 4  ro\n"
                                    "l1_tee_dynamic rpmb 100 4000 40 rw\n"
                                    "sst_l2_km      vfs  1   0    0  rw\n"
                                    "odd            emmc 100 0    0  rw\n";

namespace {

// Takes the first word of each line and skips blank lines and those starting with '#', so
// "sst_l1_ro rpmb 100" yields "sst_l1_ro".
std::vector<std::string> names_of(const std::string &partitions)
{
    std::vector<std::string> names;
    std::istringstream in(partitions);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        if (words >> name && name[0] != '#')
            names.push_back(name);
    }
    return names;
}

}  // namespace

Server_fixture::Server_fixture(const std::string &partitions, const std::vector<std::string> &caps,
                               int report_label)
{
    Storage_rig::instance();
    char tmpl[] = "/tmp/storage_rom_XXXXXX";
    rom_dir_ = ::mkdtemp(tmpl);
    // The temporary stream closes with this statement, so the file is complete before the server
    // starts.
    std::ofstream(rom_dir_ / outside::partition_file_name) << partitions;
    rom_ = std::make_unique<outside::Rom_namespace>(rom_dir_);
    rom_thread_ = std::make_unique<outside::Server_thread>();
    plat::env_set_cap("rom", rom_thread_->add(rom_.get()));
    // The label is captured by value, because the service outlives the constructor's arguments.
    msg_ = std::make_unique<svc_fakes::Scripted_service>(
        "TZ_msg", [report_label](const std::vector<uint32_t> &, plat::Msg_stream &) { return report_label; });
    std::vector<std::string> names = caps.empty() ? names_of(partitions) : caps;
    // Added even when caps is given, so a test that limits the capabilities still has this gate.
    names.push_back("sst_dyn_creat");
    for (const std::string &name : names) {
        const plat::Cap g = plat::cap_alloc();
        plat::factory_create_gate(plat::env().factory(), g);
        plat::env_set_cap(name, g);
        // Kept for gate() and for the release in the destructor.
        gates_[name] = g;
    }
    storage_ = std::make_unique<blockstore::Storage>();
    std::promise<int> result;
    auto started = result.get_future();
    thread_ = std::thread([this, &result] {
        plat::Registry registry;
        const int r = blockstore::start_storage_server(*storage_, registry);
        result.set_value(r);
        // The timeout makes the loop look at stop_ at least every 20 ms while idle. A failed start
        // skips the loop and goes straight to the cleanup.
        while (r == 0 && !stop_)
            registry.serve_one(plat::Timeout::ms(20));
        // Done on this thread while its registry still exists; entries without a valid capability
        // are skipped.
        for (blockstore::admin_server &a : storage_->admin_servers)
            if (a.obj_cap().is_valid())
                registry.unregister_obj(&a);
    });
    // Blocks until the start has finished, so started() is settled once the constructor returns.
    started_ = started.get();
}

Server_fixture::~Server_fixture()
{
    stop_ = true;
    // Nothing below may run earlier: after the join no request can use the storage, so it is taken
    // apart without its lock.
    thread_.join();
    // What the server still holds: open pipes, their buffers and descriptors,
    // and the gates of per-TA partitions.
    storage_->nodes.for_each(
        [&](blockstore::partition_node &n) { blockstore::close_partition(*storage_, n); });
    for (auto &n : storage_->per_ta)
        plat::cap_release(n->gate);
    for (plat::Cap &c : storage_->pipes.gates)
        plat::cap_release(c);
    for (plat::Cap &c : storage_->pipes.buffers)
        plat::cap_release(c);
    // A negative descriptor means that none is open.
    if (storage_->rpmb.fd >= 0)
        ZEVO_VFS_close(storage_->rpmb.fd);
    // Destroyed only now, as the steps above find the capabilities and the descriptor through it.
    storage_.reset();
    for (auto &[name, g] : gates_) {
        // The name is cleared before the release, so the environment does not point to a released
        // gate.
        plat::env_set_cap(name, plat::invalid_cap);
        plat::cap_release(g);
    }
    msg_.reset();
    plat::env_set_cap("rom", plat::invalid_cap);
    // The thread holds a plain pointer to rom_, so it has to end before that object does.
    rom_thread_.reset();
    rom_.reset();
    std::filesystem::remove_all(rom_dir_);
}

plat::Cap Server_fixture::gate(const std::string &partition) const
{
    auto it = gates_.find(partition);
    // An unknown name gives an invalid capability, not an error.
    return it == gates_.end() ? plat::invalid_cap : it->second;
}

void Server_fixture::put_rom_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    // Replaces a file of the same name; binary mode keeps the bytes as given.
    std::ofstream(rom_dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Server_fixture::with_storage(const std::function<void(blockstore::Storage &)> &fn)
{
    std::lock_guard g(storage_->lock);
    fn(*storage_);
}

std::vector<std::vector<uint32_t>> Server_fixture::reports()
{
    return msg_->requests();
}

}  // namespace storage_test
