// A normal world that answers more than was asked for, or answers wrongly,
// never makes the client write past a caller's buffer or report success.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vfs_test_support.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/vfs.h"

namespace {

using namespace vfs_test;

// Answers every doorbell by writing result into word 0 (and word 1) and
// filling the payload with 'Z'.
class Hostile_normal_world : public testing::Test {
protected:
    void answer(uint32_t word0, uint32_t word1 = 0)
    {
        device().gate().replace_agent([word0, word1](std::span<uint8_t> w) {
            vkbytes::store_le32(&w[vkvfs::off_command], word0);
            vkbytes::store_le32(&w[vkvfs::off_length], word1);
            std::memset(&w[vkvfs::payload_offset], 'Z', w.size() - vkvfs::payload_offset);
        });
    }
    void TearDown() override
    {
        device().gate().replace_agent({});
        device().gate().break_doorbell(0);
    }
};

TEST_F(Hostile_normal_world, CountAboveTheChunkIsAnError)
{
    std::vector<uint8_t> buf(100 + 16, 0xCC);
    answer(101);
    EXPECT_EQ(ZEVO_VFS_read(3, buf.data(), 100), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), EIO);
    EXPECT_EQ(buf[100], 0xCC);
    EXPECT_EQ(ZEVO_VFS_write(3, buf.data(), 100), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), EIO);
}

TEST_F(Hostile_normal_world, DirectoryEntriesBeyondWhatWasAskedForAreRefused)
{
    std::vector<uint8_t> entries(2 * vkvfs::dirent_size + 16, 0xCC);
    for (uint32_t n : {3u, 15339169u /* n * 280 wraps to 24 in 32 bits */, 0x7FFFFFFFu}) {
        answer(n);
        EXPECT_EQ(ZEVO_VFS_readdir(5, 2, entries.data()), -2) << n;
        EXPECT_EQ(entries[0], 0xCC) << n;
    }
}

TEST_F(Hostile_normal_world, ProductNodeTextIsAlwaysTerminated)
{
    char buf[256 + 16];
    std::memset(buf, 0xCC, sizeof buf);
    answer(256);
    EXPECT_EQ(ZEVO_VFS_pronode(buf), 256);
    EXPECT_EQ(strlen(buf), 255u);
    EXPECT_EQ(static_cast<uint8_t>(buf[256]), 0xCC);
}

TEST_F(Hostile_normal_world, OpendirErrorIsNotAHandle)
{
    answer(static_cast<uint32_t>(-ENOENT), 0xFFFFFFFFu);
    EXPECT_EQ(ZEVO_VFS_opendir("/x"), 0u);
    EXPECT_EQ(ZEVO_VFS_errno(), ENOENT);
    answer(7, 0);
    EXPECT_EQ(ZEVO_VFS_opendir("/x"), 7u);
}

TEST_F(Hostile_normal_world, DoorbellWithoutTheGatesAnswerFails)
{
    // A wrong server's -38 with no words would otherwise read as success.
    device().gate().break_doorbell(-38);
    EXPECT_EQ(ZEVO_VFS_open("/any", nw_rdonly, 0), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), EIO);
    char buf[8];
    EXPECT_EQ(ZEVO_VFS_read(3, buf, sizeof buf), -1);
}

TEST_F(Hostile_normal_world, DeviceAnswerStaysInsideTheCallersData)
{
    uint8_t data[8 + 8];
    std::memset(data, 0xCC, sizeof data);
    vfs_ioctl_arg arg{8, data};
    answer(0);
    EXPECT_EQ(ZEVO_VFS_ioctl(3, 5, &arg), 0);
    EXPECT_EQ(data[7], 'Z');
    EXPECT_EQ(data[8], 0xCC);
    EXPECT_EQ(arg.len, 8u);
}

TEST_F(Hostile_normal_world, MostNegativeResultIsAnError)
{
    answer(0x80000000u);
    EXPECT_EQ(ZEVO_VFS_unlink("/x"), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), EIO);
}

}  // namespace
