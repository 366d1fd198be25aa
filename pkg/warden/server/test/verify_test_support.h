// The security manager's verification over the test devices of one process:
// the normal world's files through the file-system client's device stand-in,
// the in-memory RPMB device, and a "rom/" set in a fresh working directory
// made of the build-time test PKI.
//
// The rom set of every test: "ca.cert" the CA; "key_custom0" the signer
// (code signing, from the CA); "key_custom1" a signer from another CA;
// "key_custom2" the restricted certificate; "key_custom3" a TLS certificate
// from the CA; the agent TA's per-TA certificate.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cert/cert_store.h"
#include "manager/system_tas.h"
#include "manager/ta_kind.h"
#include "manager/ta_query.h"
#include "manager/tee_core.h"
#include "platform/kernel_page.h"
#include "store/store_state.h"
#include "store/ta_info_store.h"
#include "ta_sign/ta_signer.h"
#include "verify/verify_strategy.h"
#include "vfs_test_support.h"
#include "vkrpmb/rpmb_memory.h"

namespace warden_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline const fs::path pki = WARDEN_TEST_PKI;
// What the loader passes as the name of its queries.
inline constexpr const char *package_name = "com.vktee.loader";

inline Bytes read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in) << p;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path &p, const Bytes &data)
{
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Tee_uuid ta_uuid(uint8_t n)
{
    return {0x5a5a0000u + n, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, n}};
}

inline std::string uuid_text(const Tee_uuid &u)
{
    char text[tee_uuid_text_size];
    tee_uuid_to_text(u, text);
    return text;
}

// A TA body of n bytes (stands for the ELF file the trailer follows).
inline Bytes body(size_t n = 4096)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// The body signed for uuid with the PKI's certificate and key of that name.
inline Bytes sign(const Bytes &image, const std::string &signer, const Tee_uuid &uuid, int32_t counter,
                  uint8_t protocol = ta_trailer::protocol_uuid)
{
    ta_sign::Options o;
    o.uuid = uuid;
    o.counter = counter;
    o.protocol = protocol;
    std::string error;
    auto out = ta_sign::sign_image(image, read_file(pki / (signer + "_key.pem")),
                                   read_file(pki / (signer + ".der")), o, error);
    EXPECT_TRUE(out) << error;
    return out.value_or(Bytes{});
}

// A fresh working directory holding the rom set; the old one comes back at the end.
class Rom_dir {
public:
    Rom_dir()
    {
        char tmpl[] = "/tmp/warden_rom_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        old_ = fs::current_path();
        fs::create_directory(dir_ / "rom");
        fs::current_path(dir_);
        install("ca.cert", pki / "ca.der");
        install("key_custom0", pki / "signer.custom");
        install("key_custom1", pki / "foreign.custom");
        install("key_custom2", pki / "restricted.custom");
        install("key_custom3", pki / "tls.custom");
        install(uuid_text(agent_ta().uuid) + ".cert", pki / "agent.der");
    }
    ~Rom_dir()
    {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    Rom_dir(const Rom_dir &) = delete;
    Rom_dir &operator=(const Rom_dir &) = delete;

    void install(const std::string &name, const fs::path &from)
    {
        fs::copy_file(from, dir_ / "rom" / name, fs::copy_options::overwrite_existing);
    }
    void install(const std::string &name, const Bytes &data) { write_file(dir_ / "rom" / name, data); }
    void remove(const std::string &name) { fs::remove(dir_ / "rom" / name); }

private:
    fs::path dir_;
    fs::path old_;
};

// Each test starts on an empty normal world TA area, a fresh RPMB device
// with a programmed key, a store and a certificate store that read their
// devices again, and the counter check off.
class Verify_test : public testing::Test {
protected:
    void SetUp() override
    {
        vfs_test::device();
        for (const char *dir : {"system", "vendor", "data"})
            fs::remove_all(vfs_test::device().sandbox() / dir);
        rpmb_memory::reset(1024);
        restart();
        set_root_selector(root_selector_system);
        set_platform_word(0);
    }
    void TearDown() override
    {
        set_platform_word(0);
        restart();
    }

    // A restart of the security manager: what it cached of RPMB and "rom/" is read again.
    static void restart()
    {
        get_store_state()->invalidate();
        get_tee_core()->rpmb_key_seen = false;
        free_cert_store();
    }
    static void set_platform_word(uint32_t word) { plat::local_kernel_page().set_platform_word(word); }
    static void counter_check_on() { set_platform_word(platform_word::counter_check); }

    // Puts the image where a TA of that kind is installed.
    static void install(const Tee_uuid &uuid, const Bytes &image, Ta_kind kind = TA_SYSTEM)
    {
        char path[ta_path_size];
        ASSERT_TRUE(ta_image_path(kind, uuid, nullptr, path));
        write_file(vfs_test::host_path(path), image);
    }
    // The result of the query for the TA, as the loader asks it.
    static int query(const Tee_uuid &uuid)
    {
        Ta_query q;
        q.uuid = uuid;
        std::strcpy(q.name, package_name);
        return package_query_ta(q);
    }
    // The stored counter of the TA (-100 when it cannot be read).
    static int32_t stored_counter(const Tee_uuid &uuid)
    {
        Store_state &store = *get_store_state();
        store.init_store();
        int32_t c = -100;
        return read_ta_counter(store, uuid, &c) == 0 ? c : -100;
    }
    static void store_counter(const Tee_uuid &uuid, int32_t counter)
    {
        Store_state &store = *get_store_state();
        ASSERT_EQ(store.init_store(), 0);
        ASSERT_EQ(write_ta_counter(store, uuid, counter), 0);
    }

    Rom_dir rom_;
};

}  // namespace warden_test
