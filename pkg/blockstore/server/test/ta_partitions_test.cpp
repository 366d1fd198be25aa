// Per-TA partitions through "sst_dyn_creat" as the loader asks for them:
// sizes rounded and capped, the same request twice, the binding area across
// reboots, the 51st TA, the keymaster pair's shared directory, growing a
// range with its data, removal, and a power cut at every block write of a
// grow and of the binding area's set-up.
#include <gtest/gtest.h>

#include <cstring>

#include "blockstore/pipe_protocol.h"
#include "lib_zel_sst/sst.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "server_fixture.h"
#include "storage_rig.h"
#include "ta_partitions.h"
#include "vkbytes/byte_order.h"

namespace {

using storage_test::Partition_client;
using storage_test::Server_fixture;
using storage_test::Storage_rig;
using Bytes = std::vector<uint8_t>;
namespace bs = blockstore;

// The binding area at block 0, the pool from block 0x100 to the device's end.
const char *const partitions = "l1_sst_mgr     rpmb 100 0     40  rw\n"
                               "l1_tee_dynamic rpmb 100 10000 f00 rw\n"
                               "kol_58         vfs  1   0     0   rw\n";
constexpr uint32_t device_blocks = 0x1000;
constexpr uint32_t pool_top = 0x100000;

struct Uuid {
    uint32_t time_low;
    uint16_t time_mid, time_hi;
    uint8_t node[8];
};
Uuid uuid(uint32_t n)
{
    return {0xa0000000u + n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(n)}};
}
const Uuid keymaster{0xc09c9c5d, 0xaa50, 0x4b78, {0xb0, 0xe4, 0x6e, 0xda, 0x61, 0x55, 0x6c, 0x3a}};
const Uuid gatekeeper{0xc1882f2d, 0x885e, 0x4e13, {0xa8, 0xc8, 0xe2, 0x62, 0x24, 0x61, 0xb2, 0xfa}};

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13 + i / 256);
    return b;
}

// A TA's storage gates as the loader holds them.
struct Ta_caps {
    plat::Cap dir = plat::cap_alloc(), rpmb = plat::cap_alloc();
    int result = 1;
    ~Ta_caps()
    {
        plat::cap_free(dir);
        plat::cap_free(rpmb);
    }
};

class Ta_partitions : public testing::Test {
protected:
    Ta_partitions() : rig(Storage_rig::instance())
    {
        device = &rig.new_rpmb(device_blocks, 16);
        storage_test::program_rpmb_key(*device);
        boot();
    }
    ~Ta_partitions() override { server.reset(); }
    void boot()
    {
        server = std::make_unique<Server_fixture>(partitions);
        ASSERT_EQ(server->started(), 0);
    }
    void reboot()
    {
        server.reset();
        device = &rig.reopen_rpmb();
        boot();
    }
    std::unique_ptr<Ta_caps> make(const Uuid &u, uint32_t size)
    {
        auto caps = std::make_unique<Ta_caps>();
        caps->result = alloc_sst_cap(&u, size, caps->dir, caps->rpmb);
        return caps;
    }
    // The RPMB partition's entry of the TA, if it has one.
    std::optional<bs::partition_entry> rpmb_entry(const Uuid &u)
    {
        bs::Ta_uuid t;
        std::memcpy(t.bytes, &u, sizeof t.bytes);
        std::optional<bs::partition_entry> e;
        server->with_storage([&](bs::Storage &s) {
            s.nodes.for_each([&](bs::partition_node &n) {
                if (n.kind == bs::node_kind::per_ta && n.entry->level == bs::level::rpmb &&
                    std::memcmp(n.uuid, t.bytes, 16) == 0)
                    e = *n.entry;
            });
        });
        return e;
    }
    size_t node_count()
    {
        size_t n = 0;
        server->with_storage([&](bs::Storage &s) { s.nodes.for_each([&](bs::partition_node &) { ++n; }); });
        return n;
    }
    int32_t write(plat::Cap gate, uint32_t block, const Bytes &data)
    {
        Partition_client c(gate);
        if (c.open().label != 0 || c.map_buffer(bs::level::rpmb) == nullptr)
            return -100;
        int32_t r = 0;
        for (uint32_t at = 0; r == 0 && at < data.size(); at += 4096)
            r = c.write(block + at / 256,
                        Bytes(data.begin() + at, data.begin() + std::min<size_t>(data.size(), at + 4096)));
        c.close();
        return r;
    }
    Bytes read(plat::Cap gate, uint32_t block, uint32_t size)
    {
        Partition_client c(gate);
        Bytes all, part;
        if (c.open().label != 0 || c.map_buffer(bs::level::rpmb) == nullptr)
            return {};
        for (uint32_t at = 0; at < size; at += 4096) {
            if (c.read(block + at / 256, std::min<uint32_t>(4096, size - at), part) != 0)
                return {};
            all.insert(all.end(), part.begin(), part.end());
        }
        c.close();
        return all;
    }

    Storage_rig &rig;
    nw::Rpmb_device *device = nullptr;
    std::unique_ptr<Server_fixture> server;
};

TEST_F(Ta_partitions, SizesAreRoundedAndCapped)
{
    struct Case {
        uint32_t asked, got;
    } cases[] = {{1, 256}, {5000, 5120}, {4096, 4096}, {300000, 204800}};
    uint32_t n = 0;
    for (const Case &c : cases) {
        auto caps = make(uuid(++n), c.asked);
        ASSERT_EQ(caps->result, 0) << c.asked;
        ASSERT_TRUE(rpmb_entry(uuid(n))) << c.asked;
        EXPECT_EQ(rpmb_entry(uuid(n))->size, c.got);
        EXPECT_EQ(rpmb_entry(uuid(n))->count, c.got / 256);
        EXPECT_EQ(rpmb_entry(uuid(n))->start % 256, 0u);
    }
    // The first range sits at the top of the pool.
    EXPECT_EQ(rpmb_entry(uuid(1))->start, pool_top - 256);
    EXPECT_EQ(std::string(rpmb_entry(uuid(1))->name), "a0000001111122220102030405060701.");
}

TEST_F(Ta_partitions, TheSameRequestTwiceGivesTheSamePartitions)
{
    auto first = make(uuid(1), 4096);
    ASSERT_EQ(first->result, 0);
    const auto entry = rpmb_entry(uuid(1));
    const size_t nodes = node_count();
    const uint64_t writes = device->block_writes();
    auto second = make(uuid(1), 4096);
    ASSERT_EQ(second->result, 0);
    EXPECT_EQ(node_count(), nodes);
    EXPECT_EQ(device->block_writes(), writes);
    EXPECT_EQ(rpmb_entry(uuid(1))->start, entry->start);
    // Both gates reach the one partition: the second open finds it busy.
    Partition_client a(first->rpmb), b(second->rpmb);
    EXPECT_EQ(a.open().label, 0);
    EXPECT_EQ(b.open().label, -16);
    // Size 0 answers the directory's gate only.
    auto none = make(uuid(2), 0);
    EXPECT_EQ(none->result, 0);
    EXPECT_FALSE(rpmb_entry(uuid(2)));
    EXPECT_EQ(node_count(), nodes + 1);
}

TEST_F(Ta_partitions, TheBindingKeepsEachTasDataAcrossReboots)
{
    const Bytes one = pattern(4096, 1), two = pattern(1024, 2);
    {
        auto a = make(uuid(1), 4096), b = make(uuid(2), 1024);
        ASSERT_EQ(a->result, 0);
        ASSERT_EQ(b->result, 0);
        EXPECT_EQ(write(a->rpmb, 0, one), 0);
        EXPECT_EQ(write(b->rpmb, 0, two), 0);
    }
    const auto start_a = rpmb_entry(uuid(1))->start;
    reboot();
    // In the other order, and the first with a smaller size: the same ranges.
    auto b = make(uuid(2), 1024), a = make(uuid(1), 2048);
    ASSERT_EQ(a->result, 0);
    EXPECT_EQ(rpmb_entry(uuid(1))->start, start_a);
    EXPECT_EQ(read(a->rpmb, 0, 2048), Bytes(one.begin(), one.begin() + 2048));
    EXPECT_EQ(read(b->rpmb, 0, 1024), two);
    // The directory partition is the TA's own, named after it.
    Partition_client dir(a->dir);
    ASSERT_EQ(dir.open().label, 0);
    dir.request(0, bs::pipe_op::root_path, bs::level::vfs);
    EXPECT_EQ(dir.status(), 0);
}

TEST_F(Ta_partitions, TheFiftyFirstTaIsRefused)
{
    std::vector<std::unique_ptr<Ta_caps>> held;
    for (uint32_t n = 1; n <= 50; ++n) {
        held.push_back(make(uuid(n), 256));
        ASSERT_EQ(held.back()->result, 0) << n;
    }
    const size_t nodes = node_count();
    auto last = make(uuid(51), 256);
    EXPECT_EQ(last->result, -12);
    EXPECT_EQ(node_count(), nodes);  // its directory partition went with it
    // One without RPMB space still gets its directory.
    EXPECT_EQ(make(uuid(52), 0)->result, 0);
    // A known TA still finds its range after a reboot with a full area.
    reboot();
    EXPECT_EQ(make(uuid(50), 256)->result, 0);
    EXPECT_EQ(make(uuid(51), 256)->result, -12);
}

TEST_F(Ta_partitions, TheKeymasterPairSharesItsStaticDirectory)
{
    auto km = make(keymaster, 512), gk = make(gatekeeper, 0);
    ASSERT_EQ(km->result, 0);
    ASSERT_EQ(gk->result, 0);
    Partition_client a(km->dir), b(gk->dir), configured(server->gate("kol_58"));
    ASSERT_EQ(a.open().label, 0);
    EXPECT_EQ(b.open().label, -16);
    EXPECT_EQ(configured.open().label, -16);
    a.close();
    // Removing the keymaster's partitions leaves the shared one.
    plat::Msg_stream ios;
    ios.put_u32(bs::dyn_op::remove);
    uint32_t words[4];
    std::memcpy(words, &keymaster, 16);
    for (uint32_t w : words)
        ios.put_u32(w);
    EXPECT_EQ(ios.call(plat::env().get_cap("sst_dyn_creat"), 0).label(), 0);
    EXPECT_FALSE(rpmb_entry(keymaster));
    EXPECT_EQ(configured.open().label, 0);
}

TEST_F(Ta_partitions, RemovalRevokesAnOpenPipe)
{
    auto a = make(uuid(1), 256);
    ASSERT_EQ(a->result, 0);
    Partition_client c(a->rpmb);
    ASSERT_EQ(c.open().label, 0);
    ASSERT_NE(c.map_buffer(bs::level::rpmb), nullptr);
    plat::Msg_stream ios;
    ios.put_u32(bs::dyn_op::remove);
    uint32_t words[4];
    const Uuid u = uuid(1);
    std::memcpy(words, &u, 16);
    for (uint32_t w : words)
        ios.put_u32(w);
    ASSERT_EQ(ios.call(plat::env().get_cap("sst_dyn_creat"), 0).label(), 0);
    // The pipe and the gate are gone; the next TA on the slot is not reachable through them.
    auto b = make(uuid(2), 256);
    ASSERT_EQ(b->result, 0);
    EXPECT_LE(c.request(0, bs::pipe_op::info, bs::level::rpmb).label, -2000);
    EXPECT_LE(c.open().label, -2000);
    // Its binding stays: it comes back to the same range.
    const auto before = a->result;
    auto again = make(uuid(1), 256);
    EXPECT_EQ(again->result, before);
    EXPECT_EQ(rpmb_entry(uuid(1))->start, pool_top - 256);
    // A partition's own gate makes no partitions.
    plat::Msg_stream admin;
    admin.put_u32(bs::dyn_op::make);
    EXPECT_EQ(admin.call(server->gate("kol_58"), 0).label(), -38);
    // Other opcodes are refused.
    plat::Msg_stream other;
    other.put_u32(0x102);
    EXPECT_EQ(other.call(plat::env().get_cap("sst_dyn_creat"), 0).label(), -38);
}

TEST_F(Ta_partitions, GrowingMovesTheDataSoThatItStillDecrypts)
{
    const Bytes data = pattern(4096, 7);
    auto small = make(uuid(1), 4096), other = make(uuid(2), 256);
    ASSERT_EQ(small->result, 0);
    ASSERT_EQ(write(small->rpmb, 0, data), 0);
    const uint32_t old_start = rpmb_entry(uuid(1))->start;
    auto big = make(uuid(1), 8192);
    ASSERT_EQ(big->result, 0);
    const uint32_t new_start = rpmb_entry(uuid(1))->start;
    EXPECT_EQ(new_start, old_start - 256 - 8192);  // the highest gap that fits
    EXPECT_EQ(rpmb_entry(uuid(1))->size, 8192u);
    Bytes back = read(big->rpmb, 0, 8192);
    ASSERT_EQ(back.size(), 8192u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 4096), data);
    EXPECT_EQ(Bytes(back.begin() + 4096, back.end()), Bytes(4096, 0));  // never written: zero
    for (uint32_t b = 0; b < 16; ++b)
        EXPECT_EQ(device->block(old_start / 256 + b), (std::array<uint8_t, 256>{})) << b;
    reboot();
    auto after = make(uuid(1), 8192);
    EXPECT_EQ(rpmb_entry(uuid(1))->start, new_start);
    back = read(after->rpmb, 0, 4096);
    EXPECT_EQ(back, data);
}

TEST_F(Ta_partitions, APowerCutDuringAGrowKeepsTheData)
{
    const Bytes data = pattern(4096, 9);
    for (unsigned cut = 0; cut < 40; ++cut) {
        server.reset();
        device = &rig.new_rpmb(device_blocks, 16);
        storage_test::program_rpmb_key(*device);
        boot();
        {
            auto small = make(uuid(1), 4096);
            ASSERT_EQ(small->result, 0);
            ASSERT_EQ(write(small->rpmb, 0, data), 0);
        }
        device->cut_power_after(cut);
        const int grown = make(uuid(1), 8192)->result;
        reboot();
        auto again = make(uuid(1), 4096);
        ASSERT_EQ(again->result, 0) << cut;
        EXPECT_EQ(read(again->rpmb, 0, 4096), data) << cut << " grow answered " << grown;
    }
}

TEST_F(Ta_partitions, APowerCutDuringTheBindingAreasSetUp)
{
    for (unsigned cut = 0; cut < 56; ++cut) {
        server.reset();
        device = &rig.new_rpmb(device_blocks, 16);
        storage_test::program_rpmb_key(*device);
        boot();
        device->cut_power_after(cut);
        make(uuid(1), 256);
        reboot();
        auto a = make(uuid(1), 256);
        ASSERT_EQ(a->result, 0) << cut;
        EXPECT_EQ(write(a->rpmb, 0, pattern(256, 3)), 0) << cut;
        EXPECT_EQ(read(a->rpmb, 0, 256), pattern(256, 3)) << cut;
        EXPECT_EQ(vkbytes::load_le32(device->block(0).data()), bs::binding_magic_hi) << cut;
    }
}

}  // namespace
