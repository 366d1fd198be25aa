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
                                    "l1_sst_mgr     rpmb 100 2000 10 rw\n"
                                    "sst_l1_km      rpmb 100 3000 8  rw\n"
                                    "sst_l1_ro      rpmb 100 3800 4  ro\n"
                                    "l1_tee_dynamic rpmb 100 4000 40 rw\n"
                                    "sst_l2_km      vfs  1   0    0  rw\n"
                                    "odd            emmc 100 0    0  rw\n";

namespace {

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
    std::ofstream(rom_dir_ / outside::partition_file_name) << partitions;
    rom_ = std::make_unique<outside::Rom_namespace>(rom_dir_);
    rom_thread_ = std::make_unique<outside::Server_thread>();
    plat::env_set_cap("rom", rom_thread_->add(rom_.get()));
    msg_ = std::make_unique<svc_fakes::Scripted_service>(
        "TZ_msg", [report_label](const std::vector<uint32_t> &, plat::Msg_stream &) { return report_label; });
    for (const std::string &name : caps.empty() ? names_of(partitions) : caps) {
        const plat::Cap g = plat::cap_alloc();
        plat::factory_create_gate(plat::env().factory(), g);
        plat::env_set_cap(name, g);
        gates_[name] = g;
    }
    storage_ = std::make_unique<blockstore::Storage>();
    std::promise<int> result;
    auto started = result.get_future();
    thread_ = std::thread([this, &result] {
        plat::Registry registry;
        const int r = blockstore::start_storage_server(*storage_, registry);
        result.set_value(r);
        while (r == 0 && !stop_)
            registry.serve_one(plat::Timeout::ms(20));
        for (blockstore::admin_server &a : storage_->admin_servers)
            if (a.obj_cap().is_valid())
                registry.unregister_obj(&a);
    });
    started_ = started.get();
}

Server_fixture::~Server_fixture()
{
    stop_ = true;
    thread_.join();
    // What the server still holds: open pipes and their buffers.
    for (blockstore::partition_node *n : [&] {
             std::vector<blockstore::partition_node *> v;
             storage_->nodes.for_each([&](blockstore::partition_node &node) { v.push_back(&node); });
             return v;
         }())
        if (n->buffer)
            plat::rm_detach(n->buffer);
    for (plat::Cap &c : storage_->pipes.gates)
        plat::cap_release(c);
    for (plat::Cap &c : storage_->pipes.buffers)
        plat::cap_release(c);
    if (storage_->rpmb.fd >= 0)
        ZEVO_VFS_close(storage_->rpmb.fd);
    storage_.reset();
    for (auto &[name, g] : gates_) {
        plat::env_set_cap(name, plat::invalid_cap);
        plat::cap_release(g);
    }
    msg_.reset();
    plat::env_set_cap("rom", plat::invalid_cap);
    rom_thread_.reset();
    rom_.reset();
    std::filesystem::remove_all(rom_dir_);
}

plat::Cap Server_fixture::gate(const std::string &partition) const
{
    auto it = gates_.find(partition);
    return it == gates_.end() ? plat::invalid_cap : it->second;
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

Partition_client::~Partition_client()
{
    unmap();
    plat::cap_free(pipe_);
}

Partition_client::Answer Partition_client::answer_of(plat::Msgtag t)
{
    Answer a;
    a.label = t.has_error() ? plat::ipc_failure(plat::ipc_error(t)) : t.label();
    a.words = t.words();
    a.items = t.items();
    reply_head_.fill(0);
    ios_.get_bytes(reply_head_.data(), reply_head_.size());
    a.first = reply_head_[0];
    return a;
}

Partition_client::Answer Partition_client::admin(uint32_t opcode)
{
    ios_.reset_put();
    ios_.put_u32(opcode);
    return answer_of(ios_.call(gate_, 0));
}

Partition_client::Answer Partition_client::open()
{
    const plat::Cap slot = plat::cap_alloc();
    plat::set_rcv_cap(slot);
    const Answer a = admin(0);
    if (a.label == 0 && a.items == 1) {
        unmap();
        plat::cap_free(pipe_);
        pipe_ = slot;
    } else {
        plat::cap_free(slot);
    }
    return a;
}

Partition_client::Answer Partition_client::close()
{
    return admin(2);
}

Partition_client::Answer Partition_client::request(uint8_t kind, uint8_t op, uint8_t level,
                                                   std::initializer_list<uint32_t> operands)
{
    ios_.reset_put();
    ios_.put_u8(kind);
    ios_.put_u8(static_cast<uint8_t>(2 + 4 * operands.size()));
    ios_.put_u8(op);
    ios_.put_u8(level);
    for (uint32_t w : operands)
        ios_.put_le32(w);
    return answer_of(ios_.call(pipe_, 0));
}

int32_t Partition_client::status() const
{
    return static_cast<int32_t>(vkvfs::load_le32(&reply_head_[3]));
}

void Partition_client::unmap()
{
    if (buffer_)
        plat::rm_detach(buffer_);
    buffer_ = nullptr;
    plat::cap_free(buffer_ds_);
    buffer_ds_ = plat::invalid_cap;
}

uint8_t *Partition_client::map_buffer(uint8_t level)
{
    unmap();
    const plat::Cap slot = plat::cap_alloc();
    plat::set_rcv_cap(slot);
    const Answer a = request(1, 2, level);
    void *addr = nullptr;
    if (a.label != 0 || a.items != 1 || status() != 0 ||
        plat::rm_attach(&addr, plat::ds_size(slot), plat::rm_flags::rw | plat::rm_flags::search_addr, slot) !=
            0) {
        plat::cap_free(slot);
        return nullptr;
    }
    buffer_ds_ = slot;
    buffer_ = static_cast<uint8_t *>(addr);
    return buffer_;
}

uint64_t Partition_client::buffer_size() const
{
    return plat::ds_size(buffer_ds_);
}

int32_t Partition_client::write(uint32_t block, const std::vector<uint8_t> &data, uint32_t type)
{
    std::copy(data.begin(), data.end(), buffer_);
    const Answer a = request(0, 6, 0x80, {block, static_cast<uint32_t>(data.size()), type});
    return a.label != 0 ? a.label : status();
}

int32_t Partition_client::read(uint32_t block, uint32_t size, std::vector<uint8_t> &out, uint32_t type)
{
    const Answer a = request(0, 7, 0x80, {block, size, type});
    out.assign(buffer_, buffer_ + size);
    return a.label != 0 ? a.label : status();
}

}  // namespace storage_test
