#include "key_device.h"

#include <gtest/gtest.h>
#include <mbedtls/sha256.h>
#include <sys/random.h>

#include <cstdlib>
#include <cstring>

#include "key_buffers.h"
#include "key_service.h"
#include "key_table.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "portico/smc_ids.h"
#include "temp_dir.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace key_test {
namespace {

std::filesystem::path make_rom()
{
    const std::filesystem::path dir = svc_fakes::make_temp_dir("key-rom-");
    std::filesystem::copy_file(LOG_CERT, std::filesystem::path(dir) / "log.crt");
    return dir;
}

void make_gate(const char *name)
{
    const plat::Cap gate = plat::cap_alloc();
    plat::factory_create_gate(plat::env().factory(), gate);
    plat::env_set_cap(name, gate);
}

}  // namespace

Boot_fields fixed_fields()
{
    Boot_fields f;
    for (unsigned i = 0; i < 32; ++i) {
        f.rpmb_key[i] = static_cast<uint8_t>(0xa0 + i);
        f.field_b[i] = static_cast<uint8_t>(0x40 + i);
        f.device_data[i] = static_cast<uint8_t>(0xd0 ^ i);
    }
    for (unsigned i = 0; i < 16; ++i)
        f.root_key[i] = static_cast<uint8_t>(0x10 + i);
    f.psn = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    return f;
}

std::array<uint8_t, 4096> make_page(const Boot_fields &f)
{
    std::array<uint8_t, 4096> p{};
    vkbytes::store_le32(&p[0x100], f.param_magic);
    std::memcpy(&p[0x1cc], f.device_data.data(), 32);
    vkbytes::store_le32(&p[0x1ec], static_cast<uint32_t>(f.boot_flags));
    vkbytes::store_le32(&p[0x1f0], static_cast<uint32_t>(f.boot_flags >> 32));
    vkbytes::store_le32(&p[0x1f4], f.chip_hw_code);
    vkbytes::store_le32(&p[0x300], f.key_magic);
    vkbytes::store_le32(&p[0x304], f.key_word);
    std::memcpy(&p[0x308], f.rpmb_key.data(), 32);
    std::memcpy(&p[0x328], f.root_key.data(), 16);
    std::memcpy(&p[0x338], f.field_b.data(), 32);
    vkbytes::store_le32(&p[0x358], f.field_b_len);
    vkbytes::store_le32(&p[0x35c], f.root_key_len);
    vkbytes::store_le32(&p[0x360], static_cast<uint32_t>(f.psn.size()));
    std::memcpy(&p[0x364], f.psn.data(), std::min<size_t>(f.psn.size(), 64));
    return p;
}

plat::Kernel_reply Test_kernel::smc(const Smc_in &in, Smc_out &out)
{
    if (in[2] != portico::smc_id::random_word)
        return {-38, 0};
    uint32_t w = 0;
    if (::getrandom(&w, sizeof w, 0) != sizeof w)
        return {-5, 0};
    out[4] = w;
    return {};
}

plat::Kernel_reply Test_kernel::set_log_key(std::span<const uint8_t> key)
{
    std::lock_guard g(lock_);
    log_keys_.emplace_back(key.begin(), key.end());
    return {};
}

std::vector<std::vector<uint8_t>> Test_kernel::log_keys()
{
    std::lock_guard g(lock_);
    return log_keys_;
}

Key_device &Key_device::instance()
{
    static auto *d = new Key_device;  // its threads serve for the rest of the process
    return *d;
}

Key_device::Key_device() : rom_dir_(make_rom()), rom_(rom_dir_), rom_server_("rom", &rom_)
{
    plat::set_local_kernel(&kernel_);
    files_.gate().give_window(vkvfs::window_min);
    std::filesystem::create_directories(files_.sandbox() / "mnt/vendor/persist");
    for (const char *name : {"TZ_key", "TZ_key_sst", "TZ_key_ta", "TZ_devinf"})
        make_gate(name);
    static kernite::Key_buffers buffers;
    kernite::start_key_services(kernite::key_table(), buffers);
}

void Key_device::write_page(const Boot_fields &f, uint64_t pa)
{
    const auto page = make_page(f);
    std::memcpy(memory_.view(pa, page_order), page.data(), page.size());
}

plat::Cap Key_device::gate(const char *name) const
{
    return plat::env().get_cap(name);
}

plat::Msgtag call_words(plat::Cap gate, std::initializer_list<uint32_t> words, std::vector<uint32_t> *reply)
{
    uint32_t *mr = plat::utcb().mr;
    unsigned n = 0;
    for (uint32_t w : words)
        mr[n++] = w;
    const plat::Msgtag t = plat::call(gate, plat::Msgtag(0, n));
    if (reply && !t.has_error())
        reply->assign(mr, mr + t.words());
    return t;
}

uint32_t new_buffer(plat::Cap gate, int *label)
{
    const plat::Cap ds = plat::cap_alloc();
    plat::set_rcv_cap(ds);
    std::vector<uint32_t> reply;
    const plat::Msgtag t = call_words(gate, {2}, &reply);
    plat::cap_free(ds);
    if (label)
        *label = t.has_error() ? -1 : t.label();
    EXPECT_EQ(t.has_error(), false);
    return reply.empty() ? 0 : reply[0];
}

std::array<uint8_t, 32> sha256(const std::vector<uint8_t> &bytes)
{
    std::array<uint8_t, 32> out;
    mbedtls_sha256_ret(bytes.data(), bytes.size(), out.data(), 0);
    return out;
}

std::vector<uint8_t> bytes_of(const char *text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace key_test
