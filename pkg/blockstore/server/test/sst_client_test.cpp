// The storage client library against the storage server: connections
// shared and counted per partition, the key, root-of-trust and root-path
// calls, the file calls (large transfers in chunks), the error word, and a
// TA's own partitions from alloc_sst_cap.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "blockstore/pipe_protocol.h"
#include "fake_key_service.h"
#include "lib_zel_sst/connection.h"
#include "lib_zel_sst/sst.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "server_fixture.h"
#include "storage_rig.h"

namespace {

using storage_test::Partition_client;
using storage_test::Server_fixture;
using storage_test::Storage_rig;
namespace fs = std::filesystem;

// Uses the client library through a running server and checks key calls, file calls and raw block
// requests, along with when the library gives up its connection to a partition. Each test gets a
// new device with its key, a server over this list and the file calls bound to sst_client. The
// fixture's probe opens a partition as a second client, which succeeds only when the library no
// longer holds it. The last test adds two partitions made at run time and has to undo its names
// and capabilities itself.
const char *const partitions = "sst_client  vfs  1   0     0  rw\n"
                               "sst_l2_km   vfs  1   0     0  rw\n"
                               "l1_sst_mgr  rpmb 100 0     40 rw\n"
                               "l1_tee_dynamic rpmb 100 10000 100 rw\n";

class Sst_client : public testing::Test {
protected:
    // The order counts: the device gets its key and old files are removed before the server is
    // built over them. The error word is cleared last, so each test starts from 0.
    Sst_client() : rig(Storage_rig::instance())
    {
        storage_test::program_rpmb_key(rig.new_rpmb(0x400, 16));
        fs::remove_all(rig.sandbox() / "data/vendor/wyx/sst_client");
        server = std::make_unique<Server_fixture>(partitions);
        sst_l2_bind("sst_client");
        sst_l2_clr_error();
    }
    ~Sst_client() override
    {
        // The server goes first, so that it is not running while its directory is deleted.
        server.reset();
        fs::remove_all(rig.sandbox() / "data/vendor/wyx/sst_client");
    }
    // Whether another program could open the partition now.
    bool free_for_others(const char *name)
    {
        // A label other than 0 means the gate refused a second client. After a successful open the
        // probe closes at once, or it would itself keep the partition taken.
        Partition_client other(server->gate(name));
        const int label = other.open().label;
        if (label == 0)
            other.close();
        return label == 0;
    }

    Storage_rig &rig;
    std::unique_ptr<Server_fixture> server;
};

TEST_F(Sst_client, KeysAndPathsOnASharedConnection)
{
    ASSERT_EQ(server->started(), 0);
    uint32_t h = 0, c = 0, h2 = 0, c2 = 0;
    ASSERT_EQ(Sst_Open("sst_l2_km", &h, &c), 0);
    ASSERT_EQ(Sst_Open("sst_l2_km", &h2, &c2), 0);
    EXPECT_EQ(c, c2);  // one pipe per partition: the same connection
    uint32_t session[4] = {};
    ASSERT_EQ(Sst_Open_Current_Cap_Space(c, session), 0);
    uint8_t key[32];
    ASSERT_EQ(sst_get_huk(c, key, 32), 0);
    const auto want = storage_test::fake_derived_key("sst_l2_km");
    // The expected key is derived from the partition's name, so a key that belongs to another
    // partition would not match.
    EXPECT_EQ(std::memcmp(key, want.data(), 32), 0);
    // A shorter length is refused rather than answered with part of the key.
    EXPECT_EQ(sst_get_huk(c, key, 16), -22);
    uint8_t rot[48], km4[96];
    ASSERT_EQ(sst_get_rotinfo(c, rot, 48), 0);
    // The first and last bytes are checked to show that all 48 arrived, not just the start.
    EXPECT_EQ(rot[0], 1);
    EXPECT_EQ(rot[47], 48);
    EXPECT_EQ(sst_get_km4_rotinfo(c, km4, 48), -22);
    ASSERT_EQ(sst_get_km4_rotinfo(c, km4, 96), 0);
    char path[257];
    ASSERT_EQ(sst_l2_vfs_get_root_path(c, path, sizeof path), 0);
    EXPECT_STREQ(path, "/data/vendor/wyx/sst_l2_km");
    // The path has 26 characters and needs 27 bytes with its terminator, so 10 is refused instead
    // of cutting the path short.
    EXPECT_EQ(sst_l2_vfs_get_root_path(c, path, 10), -22);  // never more than the buffer
    EXPECT_EQ(Sst_Close_Current_Cap_Space(c, session), 0);
    // Two opens need two closes. The first close leaves the partition taken, the second frees it,
    // and a third has nothing left to close and gets -22.
    EXPECT_EQ(Sst_Close(h, c), 0);
    EXPECT_FALSE(free_for_others("sst_l2_km"));
    EXPECT_EQ(Sst_Close(h2, c2), 0);
    EXPECT_TRUE(free_for_others("sst_l2_km"));
    EXPECT_EQ(Sst_Close(h2, c2), -22);

    // Root-of-trust data is the keymaster's only; a missing client name fails.
    ASSERT_EQ(Sst_Open("sst_client", &h, &c), 0);
    EXPECT_EQ(sst_get_rotinfo(c, rot, 48), -1);
    EXPECT_EQ(Sst_Close(h, c), 0);
    EXPECT_EQ(Sst_Open("no_such_client", &h, &c), -2);
}

TEST_F(Sst_client, FileCallsMoveLargeFilesInChunks)
{
    ASSERT_EQ(server->started(), 0);
    ASSERT_EQ(sst_l2_init_lib(), 0);
    // The extra 123 bytes make the last chunk a partial one.
    std::vector<uint8_t> data(4 * 1024 * 1024 + 123);
    // The first term repeats every 256 bytes; the second adds 1 per 4096, so offsets 0 and 4096
    // hold 0 and 1 and neighbouring pages that change places are noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    ASSERT_EQ(sst_l2_mkdir("d", 0700), 0);
    const int fd = sst_l2_fopen("d/big", O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // While the file is open the key calls share the connection.
    uint32_t h = 0, c = 0;
    ASSERT_EQ(Sst_Open("sst_client", &h, &c), 0);
    uint8_t key[32];
    EXPECT_EQ(sst_get_huk(c, key, 32), 0);
    EXPECT_EQ(Sst_Close(h, c), 0);
    EXPECT_EQ(sst_l2_write(fd, data.data(), static_cast<uint32_t>(data.size())),
              static_cast<int>(data.size()));
    EXPECT_EQ(sst_l2_size(fd), static_cast<int>(data.size()));
    EXPECT_EQ(sst_l2_tell(fd), static_cast<int>(data.size()));
    // The write left the position at the end of the file, where a read would find nothing.
    EXPECT_EQ(sst_l2_lseek(fd, 0, SEEK_SET), 0);
    // The read asks for 1000 bytes more than the file holds and has to return the file's size, not
    // the size asked for.
    std::vector<uint8_t> back(data.size() + 1000, 0);
    EXPECT_EQ(sst_l2_read(fd, back.data(), static_cast<uint32_t>(back.size())),
              static_cast<int>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(sst_l2_truncate(fd, 10), 0);
    EXPECT_EQ(sst_l2_size(fd), 10);
    // The low two bits are the access mode; the mask drops other flags such as O_CREAT.
    EXPECT_EQ(sst_l2_getflag(fd) & 3, O_RDWR);
    EXPECT_FALSE(free_for_others("sst_client"));
    EXPECT_EQ(sst_l2_close(fd), 0);
    EXPECT_TRUE(free_for_others("sst_client"));  // nothing open: the pipe is let go of

    // No file is open from here on, so these calls have to get the pipe themselves. The last check
    // of the test shows that it is let go again, even after failed calls.
    EXPECT_EQ(sst_l2_copy("d/big", "d/copy"), 0);
    EXPECT_EQ(sst_l2_rename("d/copy", "d/moved"), 0);
    const uint64_t dir = sst_l2_opendir("d");
    ASSERT_NE(dir, 0u);
    // Room for 280 bytes for each of the 10 entries that readdir is allowed to return.
    std::vector<uint8_t> entries(10 * 280);
    const int n = sst_l2_readdir(dir, 10, entries.data());
    EXPECT_EQ(n, 4);  // ".", "..", "big", "moved"
    EXPECT_EQ(sst_l2_closedir(dir), 0);
    EXPECT_EQ(sst_l2_unlink("d/big"), 0);
    EXPECT_EQ(sst_l2_unlink("d/moved"), 0);
    EXPECT_EQ(sst_l2_rmdir("d"), 0);
    char pro[256];
    EXPECT_GT(sst_l2_get_proinfo_path(pro), 0);
    EXPECT_STREQ(pro, "/proc/product_info");

    // Failures set the error word.
    EXPECT_EQ(sst_l2_unlink("d/big"), -1);
    EXPECT_EQ(sst_l2_get_error(), ENOENT);
    // A path that climbs out of the partition's directory is refused as invalid, even though it
    // names another partition that exists.
    EXPECT_EQ(sst_l2_fopen("../sst_l2_km/x", O_RDWR | O_CREAT, 0600), -1);
    EXPECT_EQ(sst_l2_get_error(), EINVAL);
    // The descriptor was closed above, so a second close has to fail.
    EXPECT_EQ(sst_l2_close(fd), -1);
    EXPECT_EQ(sst_l2_get_error(), EBADF);
    sst_l2_set_error(5);
    EXPECT_EQ(sst_l2_get_error(), 5);
    sst_l2_clr_error();
    EXPECT_EQ(sst_l2_get_error(), 0);
    EXPECT_TRUE(free_for_others("sst_client"));
}

TEST_F(Sst_client, ATasOwnPartitionsFromAllocSstCap)
{
    ASSERT_EQ(server->started(), 0);
    const uint8_t uuid[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 1, 2, 3, 4, 5, 6, 7, 8};
    const plat::Cap dir = plat::cap_alloc(), rpmb = plat::cap_alloc();
    ASSERT_EQ(alloc_sst_cap(uuid, 4096, dir, rpmb), 0);
    EXPECT_EQ(alloc_sst_cap(nullptr, 4096, dir, rpmb), -2);
    // The TA's names for them.
    plat::env_set_cap("ta_sst_client", dir);
    plat::env_set_cap("ta_sst_l1_client", rpmb);
    ASSERT_EQ(sst_l2_bind("ta_sst_client"), 0);
    const int fd = sst_l2_fopen("mine", O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sst_l2_write(fd, "ta data", 7), 7);
    EXPECT_EQ(sst_l2_close(fd), 0);
    // The directory name comes from the uuid: bytes 10 32 54 76 are read as a little-endian word,
    // 76543210, the next two pairs as ba98 and fedc, and the last eight follow in order.
    EXPECT_TRUE(fs::exists(rig.sandbox() / "data/vendor/wyx/76543210ba98fedc0102030405060708./mine"));

    zel_sst::Connection *c = nullptr;
    ASSERT_EQ(zel_sst::acquire("ta_sst_l1_client", blockstore::level::rpmb, &c), 0);
    {
        // The buffer carries the data of both requests, so the lock is held from filling it until
        // the last byte is checked.
        std::lock_guard g(c->lock);
        std::memset(c->buffer(), 0x5C, 512);
        std::vector<uint8_t> operands(12);
        // Three 32-bit words go to byte offsets 0, 4 and 8; 512 is the number of bytes filled
        // above. The write and the read send the same operands.
        for (auto [at, v] : {std::pair{0u, 2u}, {4u, 512u}, {8u, blockstore::crypto_partition_key}})
            std::memcpy(&operands[at], &v, 4);
        zel_sst::Reply reply;
        ASSERT_EQ(c->request(blockstore::pipe_op::rpmb_write, operands, reply), 0);
        // The return value covers the exchange with the server and the status covers the
        // operation, so both are checked.
        EXPECT_EQ(reply.status, 0);
        // Clearing the buffer proves that the 0x5C found below came from the read and was not left
        // over from the write.
        std::memset(c->buffer(), 0, 512);
        ASSERT_EQ(c->request(blockstore::pipe_op::rpmb_read, operands, reply), 0);
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(c->buffer()[511], 0x5C);
    }
    // The guard's block has ended by now: the lock lives in the connection and must be dropped
    // before the connection is released.
    zel_sst::release(c);
    sst_l2_bind("sst_client");
    // The names are cleared before the capabilities are freed, so that no name stands for a freed
    // one.
    plat::env_set_cap("ta_sst_client", plat::invalid_cap);
    plat::env_set_cap("ta_sst_l1_client", plat::invalid_cap);
    plat::cap_free(dir);
    plat::cap_free(rpmb);
    fs::remove_all(rig.sandbox() / "data/vendor/wyx/76543210ba98fedc0102030405060708.");
}

}  // namespace
