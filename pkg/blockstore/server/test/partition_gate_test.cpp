// Partition gates and pipes: the open and close state machine, buffers,
// revocation, and RPMB block writes and reads through a pipe, with the
// checks of the partition's level, rights, crypto type and bounds, answers
// the device did not give, and power cuts.
#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fake_key_service.h"
#include "server_fixture.h"
#include "storage_rig.h"

namespace {

using storage_test::Partition_client;
using storage_test::Server_fixture;
using storage_test::Storage_rig;
using Bytes = std::vector<uint8_t>;
using Kind = nw::Rpmb_device::Fault::Kind;

constexpr uint8_t rpmb_level = 0x80, vfs_level = 0x40;
// "sst_l1_km" starts at byte 0x3000: block 0x30, 8 blocks.
constexpr uint32_t km_first_block = 0x30;

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed * 31 + i * 7 + i / 256);
    return b;
}

// AES-256-CTR of each 256-byte block under the counter block 0^96 || BE32(block).
Bytes encrypted(const std::string &partition, uint32_t first_block, const Bytes &plain)
{
    const auto key = storage_test::fake_derived_key(partition);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_enc(&aes, key.data(), 256);
    Bytes out(plain.size());
    for (size_t at = 0; at < plain.size(); at += 256) {
        uint8_t counter[16] = {}, stream[16] = {};
        const uint32_t b = first_block + static_cast<uint32_t>(at / 256);
        counter[12] = static_cast<uint8_t>(b >> 24), counter[13] = static_cast<uint8_t>(b >> 16);
        counter[14] = static_cast<uint8_t>(b >> 8), counter[15] = static_cast<uint8_t>(b);
        size_t off = 0;
        mbedtls_aes_crypt_ctr(&aes, std::min<size_t>(256, plain.size() - at), &off, counter, stream,
                              plain.data() + at, out.data() + at);
    }
    mbedtls_aes_free(&aes);
    return out;
}

class Gate : public testing::Test {
protected:
    Gate() : rig(Storage_rig::instance())
    {
        new_device();
        server = std::make_unique<Server_fixture>();
    }
    ~Gate() override
    {
        server.reset();
        rig.set_platform_word(0);
        rig.configure(storage_test::storage_config());
        rig.device().gate().replace_agent({});
    }
    void new_device(bool with_key = true)
    {
        device = &rig.new_rpmb(0x400, 4);
        if (with_key)
            storage_test::program_rpmb_key(*device);
    }
    // A reboot: the device's state opened again and a new server.
    void reboot()
    {
        server.reset();
        device = &rig.reopen_rpmb();
        server = std::make_unique<Server_fixture>();
        ASSERT_EQ(server->started(), 0);
    }
    // The server started again on a device configured for the virtual RPMB
    // file, the file's directory removed first.
    void restart_on_virtual_rpmb(uint32_t platform_word)
    {
        server.reset();
        std::filesystem::remove_all(virtual_rpmb_dir());
        board::Device_config c = storage_test::storage_config();
        c.rpmb_mode = 1;
        rig.configure(c);
        rig.set_platform_word(platform_word);
        server = std::make_unique<Server_fixture>();
    }
    std::filesystem::path virtual_rpmb_dir() { return rig.sandbox() / "data/vendor/wyx/system"; }
    Bytes device_bytes(uint32_t block, size_t size)
    {
        Bytes b;
        for (uint32_t i = 0; i * 256 < size; ++i) {
            const auto blk = device->block(block + i);
            b.insert(b.end(), blk.begin(), blk.end());
        }
        b.resize(size);
        return b;
    }

    Storage_rig &rig;
    nw::Rpmb_device *device = nullptr;
    std::unique_ptr<Server_fixture> server;
};

TEST_F(Gate, OpenBusyCloseAndOpenAgain)
{
    Partition_client c(server->gate("sst_l2_km"));
    const auto first = c.open();
    EXPECT_EQ(first.label, 0);
    EXPECT_EQ(first.items, 1u);
    uint8_t *buffer = c.map_buffer(vfs_level);
    ASSERT_NE(buffer, nullptr);
    buffer[0] = 0x77;

    Partition_client other(server->gate("sst_l2_km"));
    const auto busy = other.open();
    EXPECT_EQ(busy.label, -16);
    EXPECT_EQ(busy.first, 16);
    EXPECT_EQ(busy.items, 0u);

    EXPECT_EQ(c.close().label, 0);
    EXPECT_EQ(c.close().label, 0);  // closing a closed partition changes nothing
    // The pipe is revoked: a request on it fails as an IPC.
    EXPECT_LE(c.request(0, 2, vfs_level).label, -2000);

    ASSERT_EQ(other.open().label, 0);
    uint8_t *fresh = other.map_buffer(vfs_level);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[0], 0);  // fresh memory, not the last client's
    EXPECT_EQ(other.close().label, 0);
    EXPECT_EQ(other.admin(1).label, -38);
}

TEST_F(Gate, BuffersByLevel)
{
    struct {
        const char *partition;
        uint8_t level;
        uint64_t size;
    } cases[] = {{"sst_l1_km", rpmb_level, 4096}, {"sst_l2_km", vfs_level, 102400}};
    for (const auto &p : cases) {
        Partition_client c(server->gate(p.partition));
        ASSERT_EQ(c.open().label, 0) << p.partition;
        // Kind 0 answers without the dataspace.
        EXPECT_EQ(c.request(0, 2, p.level).label, 0);
        EXPECT_EQ(c.status(), 0);
        EXPECT_EQ(c.reply().items(), 0u);
        // A level that is not the partition's is refused.
        EXPECT_EQ(c.map_buffer(p.level == rpmb_level ? vfs_level : rpmb_level), nullptr);
        ASSERT_NE(c.map_buffer(p.level), nullptr) << p.partition;
        EXPECT_EQ(c.buffer_size(), p.size) << p.partition;
        EXPECT_EQ(c.close().label, 0);
    }
    // A partition of a type the server does not know: a pipe and no buffer.
    Partition_client odd(server->gate("odd"));
    ASSERT_EQ(odd.open().label, 0);
    EXPECT_EQ(odd.map_buffer(0xFF), nullptr);
    EXPECT_EQ(odd.request(1, 2, 0xFF).first, 1);  // failure replies of operation 2 begin with 1
    EXPECT_EQ(odd.request(0, 99, 0xFF).label, -38);
    EXPECT_EQ(odd.close().label, 0);
}

TEST_F(Gate, RpmbBlocksGoEncryptedThroughThePipe)
{
    Partition_client c(server->gate("sst_l1_km"));
    ASSERT_EQ(c.open().label, 0);
    uint8_t *buffer = c.map_buffer(rpmb_level);
    ASSERT_NE(buffer, nullptr);
    const Bytes plain = pattern(300, 1);
    EXPECT_EQ(c.write(1, plain), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 300), Bytes(300, 0));  // the transferred bytes are cleared
    EXPECT_EQ(device->write_counter(), 1u);
    EXPECT_EQ(device_bytes(km_first_block + 1, 300), encrypted("sst_l1_km", km_first_block + 1, plain));
    Bytes back;
    EXPECT_EQ(c.read(1, 300, back), 0);
    EXPECT_EQ(back, plain);
    // A whole buffer: four reliable writes of four blocks.
    const Bytes full = pattern(4096, 2);
    EXPECT_EQ(c.write(0, Bytes(full.begin(), full.begin() + 2048)), 0);
    EXPECT_EQ(c.read(0, 2048, back), 0);
    EXPECT_EQ(back, Bytes(full.begin(), full.begin() + 2048));
    EXPECT_EQ(c.close().label, 0);
}

TEST_F(Gate, TransfersAreCheckedAgainstThePartition)
{
    Partition_client km(server->gate("sst_l1_km")), ro(server->gate("sst_l1_ro")),
        vfs(server->gate("sst_l2_km"));
    ASSERT_EQ(km.open().label, 0);
    ASSERT_EQ(ro.open().label, 0);
    ASSERT_EQ(vfs.open().label, 0);
    ASSERT_TRUE(km.map_buffer(rpmb_level) && ro.map_buffer(rpmb_level) && vfs.map_buffer(vfs_level));
    struct Case {
        const char *what;
        Partition_client &client;
        uint8_t op;
        uint8_t level;
        uint32_t block, size, type;
        int32_t status;
    };
    const Case cases[] = {
        {"write to a read-only partition", ro, 6, rpmb_level, 0, 256, 3, -13},
        {"read of a read-only partition", ro, 7, rpmb_level, 0, 256, 3, 0},
        {"level byte of a directory", km, 6, vfs_level, 0, 256, 3, -22},
        {"a directory partition", vfs, 6, rpmb_level, 0, 256, 3, -22},
        {"plain text", km, 6, rpmb_level, 0, 256, 1, -22},
        {"the common key", km, 6, rpmb_level, 0, 256, 2, -22},
        {"no such type", km, 7, rpmb_level, 0, 256, 4, -22},
        {"nothing", km, 6, rpmb_level, 0, 0, 3, -22},
        {"more than the buffer", km, 6, rpmb_level, 0, 4097, 3, -22},
        {"block past the end", km, 6, rpmb_level, 8, 256, 3, -13},
        {"the last block", km, 6, rpmb_level, 7, 256, 3, 0},
        {"passing the end by a block", km, 6, rpmb_level, 7, 512, 3, -13},
        {"passing the end by a byte", km, 6, rpmb_level, 7, 257, 3, -13},
        {"reading past the end", km, 7, rpmb_level, 6, 1024, 3, -13},
    };
    for (const Case &c : cases) {
        const uint32_t before = device->write_counter();
        const auto a = c.client.request(0, c.op, c.level, {c.block, c.size, c.type});
        EXPECT_EQ(a.label, 0) << c.what;
        EXPECT_EQ(c.client.status(), c.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(device->write_counter(), before) << c.what;  // nothing written
        }
    }
    EXPECT_EQ(km.request(0, 6, rpmb_level).label, 0);  // operands missing: block 0, size 0
    EXPECT_EQ(km.status(), -22);
}

TEST_F(Gate, NoTransferBeforeTheKeyIsProgrammed)
{
    server.reset();
    new_device(false);
    board::Device_config c = storage_test::storage_config();
    c.preloader_key_status = 1;
    rig.configure(c);
    server = std::make_unique<Server_fixture>();
    Partition_client km(server->gate("sst_l1_km"));
    ASSERT_EQ(km.open().label, 0);  // usable for programming the key
    ASSERT_NE(km.map_buffer(rpmb_level), nullptr);
    EXPECT_EQ(km.write(0, pattern(256, 3)), -2);
    Bytes back;
    EXPECT_EQ(km.read(0, 256, back), -2);
    EXPECT_EQ(rig.property("rpmb.flag"), "no");
}

TEST_F(Gate, AWriteTheDeviceDidNotConfirmIsNotReportedDone)
{
    Partition_client c(server->gate("sst_l1_km"));
    ASSERT_EQ(c.open().label, 0);
    ASSERT_NE(c.map_buffer(rpmb_level), nullptr);
    device->add_fault({Kind::bad_mac, 0, 0, 1});
    EXPECT_EQ(c.write(0, pattern(256, 4)), 2);
    device->add_fault({Kind::result, 5, 0, 1});
    EXPECT_EQ(c.write(0, pattern(256, 4)), 5);
    device->add_fault({Kind::result, 3, 0, 11});
    EXPECT_EQ(c.write(0, pattern(256, 4)), 3);
    // The device loses power: the counter cannot be read after the failure,
    // and the request ends without a reply.
    device->cut_power_after(0);
    EXPECT_EQ(c.write(0, pattern(256, 4)), -1);
}

// A cut after every block write of a 16-block write through the pipe, then
// a reboot of the device and the server.
TEST_F(Gate, APowerCutDuringAMultiBlockWriteThenAReboot)
{
    const Bytes old_data = pattern(4096, 5), new_data = pattern(4096, 6);
    for (unsigned cut = 1; cut <= 16; ++cut) {
        server.reset();
        new_device();
        server = std::make_unique<Server_fixture>();
        uint32_t counter_before = 0;
        {
            Partition_client c(server->gate("sst_l1_secmgr"));
            ASSERT_EQ(c.open().label, 0);
            ASSERT_NE(c.map_buffer(rpmb_level), nullptr);
            ASSERT_EQ(c.write(0, old_data), 0);
            counter_before = device->write_counter();
            device->cut_power_after(cut);
            EXPECT_NE(c.write(0, new_data), 0) << "cut " << cut;
        }
        reboot();
        EXPECT_GE(device->write_counter(), counter_before) << "cut " << cut;
        Partition_client c(server->gate("sst_l1_secmgr"));
        ASSERT_EQ(c.open().label, 0);
        ASSERT_NE(c.map_buffer(rpmb_level), nullptr);
        Bytes back;
        ASSERT_EQ(c.read(0, 4096, back), 0) << "cut " << cut;
        for (unsigned b = 0; b < 16; ++b) {
            const Bytes got(back.begin() + b * 256, back.begin() + (b + 1) * 256);
            EXPECT_TRUE(got == Bytes(old_data.begin() + b * 256, old_data.begin() + (b + 1) * 256) ||
                        got == Bytes(new_data.begin() + b * 256, new_data.begin() + (b + 1) * 256))
                << "cut " << cut << " block " << b;
        }
        EXPECT_EQ(c.write(0, new_data), 0) << "cut " << cut;
        ASSERT_EQ(c.read(0, 4096, back), 0);
        EXPECT_EQ(back, new_data);
    }
}

TEST_F(Gate, OpeningAnRpmbPartitionSetsTheDeviceUp)
{
    restart_on_virtual_rpmb(0);
    Partition_client km(server->gate("sst_l1_km"));
    // A fused device has no virtual RPMB: the open fails with a negative result.
    const auto refused = km.open();
    EXPECT_EQ(refused.label, -38);
    EXPECT_EQ(refused.first, 0xDA);
    EXPECT_EQ(km.open().label, -38);  // still closed, not busy

    rig.set_platform_word(0x4000);
    rig.device().gate().replace_agent([this](std::span<uint8_t> window) {
        if (window[0] == 17)  // every open answers "the data partition is not ready"
            std::memcpy(window.data(), "\xEF\xBE\xAD\x5E", 4);
        else
            rig.device().agent().execute(window);
    });
    const auto not_ready = km.open();
    EXPECT_EQ(not_ready.label, static_cast<int16_t>(0xBEEF));
    EXPECT_EQ(not_ready.first, 0xEF);
    rig.device().gate().replace_agent({});
    ASSERT_EQ(km.open().label, 0);
    ASSERT_NE(km.map_buffer(rpmb_level), nullptr);
    const Bytes plain = pattern(512, 7);
    EXPECT_EQ(km.write(2, plain), 0);
    Bytes back;
    EXPECT_EQ(km.read(2, 512, back), 0);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(rig.property("rpmb"), "VIRTUAL");
}

// Data whose stored form begins each block with 16 zero bytes, in blocks 6
// and 7 of "sst_l1_km" (7 is its last): a read that ends inside those bytes
// gives the data, not zeros as for a block never written. On both the
// eMMC device and the virtual file.
TEST_F(Gate, ReadsEndingInsideABlockGiveItsData)
{
    const uint32_t first = 6;
    Bytes stored = pattern(512, 8);
    std::fill_n(stored.begin(), 16, 0);
    std::fill_n(stored.begin() + 256, 16, 0);
    const Bytes keystream = encrypted("sst_l1_km", km_first_block + first, Bytes(512, 0));
    Bytes plain(512);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = stored[i] ^ keystream[i];
    // The partition as the client sees it: blocks 0 to 5 never written.
    Bytes partition(8 * 256, 0);
    std::copy(plain.begin(), plain.end(), partition.begin() + first * 256);

    for (const bool virtual_rpmb : {false, true}) {
        const std::string mode = virtual_rpmb ? "virtual" : "eMMC";
        if (virtual_rpmb)
            restart_on_virtual_rpmb(0x4000);
        Partition_client c(server->gate("sst_l1_km"));
        ASSERT_EQ(c.open().label, 0) << mode;
        ASSERT_NE(c.map_buffer(rpmb_level), nullptr) << mode;
        ASSERT_EQ(c.write(first, plain), 0) << mode;
        if (virtual_rpmb) {
            std::ifstream file(virtual_rpmb_dir() / "rpmb.txt", std::ios::binary);
            file.seekg((km_first_block + first) * 256);
            Bytes on_file(stored.size());
            file.read(reinterpret_cast<char *>(on_file.data()), static_cast<std::streamsize>(on_file.size()));
            ASSERT_EQ(on_file, stored);
        } else {
            ASSERT_EQ(device_bytes(km_first_block + first, stored.size()), stored);
        }
        const struct {
            uint32_t block, size;
        } reads[] = {{6, 1}, {6, 16}, {6, 17}, {7, 1}, {7, 16}, {6, 257}, {6, 272}, {5, 1}, {5, 257}, {0, 1}};
        for (const auto &r : reads) {
            Bytes back;
            EXPECT_EQ(c.read(r.block, r.size, back), 0) << mode << " block " << r.block << " size " << r.size;
            const auto at = partition.begin() + r.block * 256;
            EXPECT_EQ(back, Bytes(at, at + r.size)) << mode << " block " << r.block << " size " << r.size;
        }
        EXPECT_EQ(c.close().label, 0);
    }
    server.reset();
    std::filesystem::remove_all(virtual_rpmb_dir());
}

TEST_F(Gate, AWriteEndingInsideABlockLeavesItsRestZero)
{
    for (const bool virtual_rpmb : {false, true}) {
        const std::string mode = virtual_rpmb ? "virtual" : "eMMC";
        if (virtual_rpmb)
            restart_on_virtual_rpmb(0x4000);
        Partition_client c(server->gate("sst_l1_km"));
        ASSERT_EQ(c.open().label, 0) << mode;
        ASSERT_NE(c.map_buffer(rpmb_level), nullptr) << mode;
        ASSERT_EQ(c.write(2, pattern(512, 3)), 0) << mode;
        const Bytes short_write = pattern(260, 9);
        ASSERT_EQ(c.write(2, short_write), 0) << mode;
        Bytes expected(512, 0);
        std::copy(short_write.begin(), short_write.end(), expected.begin());
        Bytes back;
        EXPECT_EQ(c.read(2, 512, back), 0) << mode;
        EXPECT_EQ(back, expected) << mode;
        EXPECT_EQ(c.close().label, 0);
    }
    server.reset();
    std::filesystem::remove_all(virtual_rpmb_dir());
}

}  // namespace
