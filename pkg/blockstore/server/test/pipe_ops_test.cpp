// The pipe operations: the codec's round trip, each operation's answers by
// partition and level as a table, the root-of-trust data only for the
// keymaster's directories, and key programming only for a new device.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "blockstore/pipe_protocol.h"
#include "fake_key_service.h"
#include "pipe_codec.h"
#include "server_fixture.h"
#include "storage_rig.h"
#include "vkbytes/byte_order.h"

namespace {

using storage_test::Partition_client;
using storage_test::Server_fixture;
using storage_test::Storage_rig;
namespace bs = blockstore;
constexpr uint8_t R = bs::level::rpmb, V = bs::level::vfs;

// The numbers are hexadecimal: after the type come the block size, the first byte and the count of
// blocks. With 0x100-byte blocks, "l1_sst_mgr" at byte 0x1000 begins at device block 0x10.
// "sst_l1_km" begins at byte 0, so its block numbers are also the device's. Tests below look into
// the device by both facts.
const char *const partitions = "sst_l1_km  rpmb 100 0    8   rw\n"
                               "l1_sst_mgr rpmb 100 1000 40  rw\n"
                               "l1_tee_dynamic rpmb 100 8000 40 rw\n"
                               "sst_l2_km  vfs  1   0    0   rw\n"
                               "kol_58     vfs  1   0    0   rw\n"
                               "plain      vfs  1   0    0   rw\n"
                               "l2_drm_common_x vfs 1 0  0   rw\n";

// Offsets count from the start of the message: the kind is at 0, the operation at 2, the level at
// 3 and the operands from 4 on, little-endian. The two operands put here are therefore read at 4
// and 8 of a 12-byte message.
TEST(PipeCodec, RequestAndReplyRoundTrip)
{
    plat::Msg_stream out;
    for (uint8_t b : {uint8_t{1}, uint8_t{14}, uint8_t{6}, uint8_t{0x80}})
        out.put_u8(b);
    out.put_le32(0x11223344);
    out.put_le32(0xAABBCCDD);
    uint32_t mr[plat::Msgtag::max_words] = {};
    out.store(mr);
    plat::Msg_stream in;
    in.load(out.out_tag(0), mr);
    const bs::Pipe_request r = bs::read_pipe_request(in);
    EXPECT_TRUE(r.has_op());
    EXPECT_EQ(r.kind(), 1);
    EXPECT_EQ(r.op(), 6);
    EXPECT_EQ(r.level(), 0x80);
    EXPECT_EQ(r.operand32(4), 0x11223344u);
    EXPECT_EQ(r.operand32(8), 0xAABBCCDDu);
    EXPECT_EQ(r.operand32(248), 0u);  // past the message: 0
    EXPECT_EQ(r.operand32(250), 0u);  // past the stream

    plat::Msg_stream reply;
    // The last argument only announces three payload bytes; the caller must put them itself, right
    // after the header. The reply is then 10 bytes: kind, length, operation, four bytes of status,
    // payload. The length byte leaves out itself and the kind.
    bs::put_pipe_reply(reply, 7, 33, -22, 3);
    for (uint8_t b : {uint8_t{0x40}, uint8_t{1}, uint8_t{0xEE}})
        reply.put_u8(b);
    uint8_t bytes[16] = {};
    reply.store(mr);
    in.load(reply.out_tag(0), mr);
    in.get_bytes(bytes, 10);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[1], 8);  // 1 + 4 + 3
    EXPECT_EQ(bytes[2], 33);
    EXPECT_EQ(static_cast<int32_t>(vkbytes::load_le32(&bytes[3])), -22);
    EXPECT_EQ(bytes[9], 0xEE);
}

// Sets up a device with its key but starts no server, so that a test can change the device or the
// configuration before it calls boot(). The rig is one instance shared by the tests, which is why
// the destructor puts the default configuration back.
class Pipe_ops : public testing::Test {
protected:
    Pipe_ops() : rig(Storage_rig::instance())
    {
        device = &rig.new_rpmb(0x400, 16);
        storage_test::program_rpmb_key(*device);
    }
    ~Pipe_ops() override { rig.configure(storage_test::storage_config()); }
    void boot() { server = std::make_unique<Server_fixture>(partitions); }
    Storage_rig &rig;
    nw::Rpmb_device *device = nullptr;
    std::unique_ptr<Server_fixture> server;
};

// Request bytes and the reply's first bytes, as the test client sees them.
struct Raw_reply {
    int label;
    unsigned words;
    std::vector<uint8_t> bytes;
};

Raw_reply raw(plat::Cap pipe, std::initializer_list<uint8_t> request)
{
    plat::Msg_stream ios;
    for (uint8_t b : request)
        ios.put_u8(b);
    const plat::Msgtag t = ios.call(pipe, 0);
    Raw_reply r{plat::ipc_result(t), t.words(), {}};
    // The size comes from whole words, so it can pass the reply's real end: a 7-byte reply gives 8
    // bytes here. The reply's own length is in its second byte.
    r.bytes.resize(t.words() * 4);
    ios.get_bytes(r.bytes.data(), r.bytes.size());
    return r;
}

// The status ends at byte 7, after kind, length and operation. A shorter reply gives 0x7FFFFFFF, a
// value no case expects, so a missing status fails the comparison instead of reading past the
// vector.
int32_t status_of(const Raw_reply &r)
{
    return r.bytes.size() >= 7 ? static_cast<int32_t>(vkbytes::load_le32(&r.bytes[3])) : 0x7FFFFFFF;
}

TEST_F(Pipe_ops, EachOperationByPartitionAndLevel)
{
    boot();
    ASSERT_EQ(server->started(), 0);
    // The clients stay open for the whole test. The lookups below use operator[], which makes a
    // null entry for an unknown name, so a partition named in a new case must be opened in this
    // list too.
    std::map<std::string, std::unique_ptr<Partition_client>> clients;
    for (const char *p : {"sst_l1_km", "sst_l2_km", "kol_58", "plain", "l2_drm_common_x"}) {
        clients[p] = std::make_unique<Partition_client>(server->gate(p));
        ASSERT_EQ(clients[p]->open().label, 0) << p;
    }
    struct Case {
        const char *partition;
        uint8_t op, level, operand;
        int32_t status;
        // Counts the operation byte, four status bytes and the payload. A bare status is 5;
        // operation 1 adds 14 bytes for 19; a path adds two bytes and its text, so
        // "/data/vendor/wyx/plain" with 22 characters gives 29.
        uint8_t length;  // the reply's length byte
    };
    const Case cases[] = {
        {"sst_l1_km", 1, R, 0, 0, 19},    {"sst_l1_km", 1, V, 0, -2, 5},
        {"sst_l2_km", 1, V, 0, 0, 19},    {"sst_l2_km", 1, R, 0, -2, 5},
        {"plain", 32, V, 0, 0, 7 + 22},   {"l2_drm_common_x", 32, V, 0, 0, 7 + 15},
        {"sst_l1_km", 32, R, 0, -2, 5},   {"plain", 32, R, 0, -2, 5},
        {"plain", 33, V, 64, 0, 7 + 32},  {"plain", 33, V, 65, -2, 5},
        {"sst_l1_km", 33, R, 32, -2, 5},  {"plain", 36, 0, 0, -2, 6},
        {"sst_l2_km", 37, V, 48, 0, 55},  {"kol_58", 37, V, 0, 0, 7},
        {"sst_l2_km", 37, V, 49, -1, 5},  {"plain", 37, V, 48, -1, 5},
        {"sst_l1_km", 37, R, 48, -1, 5},  {"sst_l2_km", 39, 0, 0, 0, 5},
        {"sst_l2_km", 40, V, 96, 0, 103}, {"sst_l2_km", 40, V, 95, -1, 5},
        {"plain", 40, V, 96, -1, 5},      {"plain", 64, R, 0, -2, 5},
        {"sst_l1_km", 64, R, 0, -2, 5},
    };
    for (const Case &c : cases) {
        const Raw_reply r = raw(clients[c.partition]->pipe(), {0, 2, c.op, c.level, c.operand});
        // A refusal listed in the table is still an answered request: the label is 0 and the error
        // stands in the status. An operation the server does not know is told by the label
        // instead, as checked at the end of this test.
        EXPECT_EQ(r.label, 0) << c.partition << " op " << int(c.op);
        ASSERT_GE(r.bytes.size(), 7u) << c.partition << " op " << int(c.op);
        EXPECT_EQ(r.bytes[2], c.op);
        EXPECT_EQ(status_of(r), c.status) << c.partition << " op " << int(c.op) << " level " << int(c.level);
        EXPECT_EQ(r.bytes[1], c.length) << c.partition << " op " << int(c.op);
    }

    const Raw_reply info = raw(clients["sst_l1_km"]->pipe(), {5, 2, 1, R});
    EXPECT_EQ(info.bytes[0], 5);  // the request kind comes back
    EXPECT_EQ(info.bytes[7], R);
    // Eight blocks of 256 bytes. The count of blocks follows at 13, and at 17 the 16 blocks per
    // write that the fixture gave the device.
    EXPECT_EQ(vkbytes::load_le32(&info.bytes[8]), 0x800u);
    EXPECT_EQ(info.bytes[12], 5);
    EXPECT_EQ(vkbytes::load_le32(&info.bytes[13]), 8u);
    EXPECT_EQ(vkbytes::load_le32(&info.bytes[17]), 16u);

    const Raw_reply path = raw(clients["plain"]->pipe(), {0, 2, 32, V});
    EXPECT_EQ(std::string(path.bytes.begin() + 9, path.bytes.begin() + 9 + path.bytes[8]),
              "/data/vendor/wyx/plain");
    const Raw_reply drm = raw(clients["l2_drm_common_x"]->pipe(), {0, 2, 32, V});
    EXPECT_EQ(std::string(drm.bytes.begin() + 9, drm.bytes.begin() + 9 + drm.bytes[8]), "/system/wyx/drm");

    // The operand is an upper bound and not the size of the answer: asking for 64 gives the 32
    // bytes of the key, while 65 is refused in the table above.
    const Raw_reply key = raw(clients["plain"]->pipe(), {0, 2, 33, V, 64});
    const auto want = storage_test::fake_derived_key("plain");
    EXPECT_EQ(key.bytes[8], 32);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), key.bytes.begin() + 9));

    const Raw_reply rot = raw(clients["sst_l2_km"]->pipe(), {0, 2, 37, V, 48});
    for (uint8_t i = 0; i < 48; ++i)
        EXPECT_EQ(rot.bytes[9 + i], i + 1);

    // An unknown operation, and a request without its operation byte: no reply bytes.
    for (const auto &request :
         {std::initializer_list<uint8_t>{0, 2, 5, V}, std::initializer_list<uint8_t>{0, 2}}) {
        const Raw_reply none = raw(clients["plain"]->pipe(), request);
        EXPECT_EQ(none.label, -38);
        EXPECT_EQ(none.words, 0u);
    }
}

// Each case asks for operation 38 through a directory's pipe, then looks at the device itself. The
// answer depends on two sources, the device and the boot stage's report, and a key is sent only
// when both say there is none.
TEST_F(Pipe_ops, TheKeyIsProgrammedOnlyIntoANewDevice)
{
    struct Case {
        bool device_has_key;
        uint32_t preloader;  // 1: the boot stage saw no key
        int32_t status;
        bool programmed_after;
    };
    const Case cases[] = {
        {true, 0, 0, true},     // programmed already: nothing is sent
        {false, 1, 0, true},    // a new device
        {false, 0, -1, false},  // the device denies a key the boot stage saw: never sent
    };
    for (const Case &c : cases) {
        // The old server goes before its device is replaced, and the new one starts after the
        // configuration is set, so no case sees the key status of the one before.
        server.reset();
        device = &rig.new_rpmb(0x400, 16);
        if (c.device_has_key)
            storage_test::program_rpmb_key(*device);
        board::Device_config config = storage_test::storage_config();
        config.preloader_key_status = c.preloader;
        rig.configure(config);
        boot();
        ASSERT_EQ(server->started(), 0);
        // Any pipe may ask; a directory partition's opens whatever the device says.
        Partition_client dir(server->gate("plain"));
        ASSERT_EQ(dir.open().label, 0);
        // Taken before the request and compared further down, after operation 39 and the opening
        // of "sst_l1_km". The 51 block writes expected there leave no room for a write by those
        // steps.
        const uint64_t writes = device->block_writes();
        const Raw_reply r = raw(dir.pipe(), {0, 2, 38, 0});
        EXPECT_EQ(status_of(r), c.status) << c.device_has_key << c.preloader;
        EXPECT_EQ(device->key_programmed(), c.programmed_after);
        if (!c.programmed_after)
            continue;
        EXPECT_EQ(status_of(raw(dir.pipe(), {0, 2, 39, 0})), 0);
        Partition_client km(server->gate("sst_l1_km"));
        ASSERT_EQ(km.open().label, 0);
        ASSERT_NE(km.map_buffer(R), nullptr);
        if (!c.device_has_key) {
            // The binding area went to the device with the key: entries, then the head.
            EXPECT_EQ(device->block_writes() - writes, 51u);
            // Block 0x10 is the start of "l1_sst_mgr" in the table of partitions, where the head
            // of the binding area lies.
            EXPECT_EQ(vkbytes::load_le32(device->block(0x10).data()), bs::binding_magic_hi);
            EXPECT_EQ(rig.property("rpmb.flag"), "ok");
        }
        std::vector<uint8_t> data(512, 0x3C), back;
        // The server has not been restarted since the key was programmed, so this shows that the
        // running server can use the new key at once. The 512 bytes fill blocks 1 and 2 of the
        // partition's eight.
        EXPECT_EQ(km.write(1, data), 0);
        EXPECT_EQ(km.read(1, 512, back), 0);
        EXPECT_EQ(back, data);
    }
}

// An erased block holds raw zeros, and decrypting those would give key stream. The server has to
// tell such blocks from written ones: of blocks 0 to 3 read here, block 2 must be decrypted and
// the other three passed on as zeros.
TEST_F(Pipe_ops, BlocksNeverWrittenReadAsZero)
{
    boot();
    Partition_client km(server->gate("sst_l1_km"));
    ASSERT_EQ(km.open().label, 0);
    ASSERT_NE(km.map_buffer(R), nullptr);
    std::vector<uint8_t> back;
    EXPECT_EQ(km.write(2, std::vector<uint8_t>(256, 0)), 0);  // zeros written are stored encrypted
    EXPECT_NE(device->block(2), (std::array<uint8_t, 256>{}));
    EXPECT_EQ(km.read(0, 1024, back), 0);
    EXPECT_EQ(back, std::vector<uint8_t>(1024, 0));
}

}  // namespace
