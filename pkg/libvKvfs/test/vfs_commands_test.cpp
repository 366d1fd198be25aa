// The command set through the client, the gate stand-in and the agent,
// checked against POSIX calls on the same sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "normal_world/fixed_id_node.h"
#include "vfs_test_support.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/vfs.h"

namespace {

using namespace vfs_test;
namespace fs = std::filesystem;

// Gives each test a directory named after it, such as /t_SizeAndTellLeaveTheOffset, so files of
// one test cannot disturb another.
class Vfs_commands : public testing::Test {
protected:
    void SetUp() override
    {
        device();
        dir_ = std::string("/t_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        // An assertion, because without the directory the steps of the test would fail for the
        // wrong reason. It also fails if the directory is already there.
        ASSERT_EQ(ZEVO_VFS_mkdir(dir_.c_str(), 0700), 0);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(Vfs_commands, WriteThenReadMatchesTheFile)
{
    const int fd = ZEVO_VFS_open(path("a").c_str(), nw_rdwr | nw_creat, 0600);
    ASSERT_GE(fd, 0);
    // The client returns the flags that were passed to open; after the close below it answers 0.
    EXPECT_EQ(ZEVO_VFS_get_flags(fd), nw_rdwr | nw_creat);
    EXPECT_EQ(ZEVO_VFS_write(fd, "hello world", 11), 11);
    EXPECT_EQ(read_host_file(path("a")), "hello world");
    // Offset 6 is the "w" of "hello world", so the read that asks for 16 bytes gets the 5 that are
    // left. The zeroed buffer supplies the terminator for the string comparison.
    EXPECT_EQ(ZEVO_VFS_lseek(fd, 6, 0), 6);
    char buf[16] = {};
    EXPECT_EQ(ZEVO_VFS_read(fd, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(ZEVO_VFS_close(fd), 0);
    EXPECT_EQ(ZEVO_VFS_get_flags(fd), 0);
    struct stat st {};
    // Looks at the file from the host side to show that the mode given to open reached the normal
    // world.
    ASSERT_EQ(stat(host_path(path("a")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Vfs_commands, LargeReadGoesInWindowSizedChunks)
{
    std::string data(1200000, '\0');
    // i * 7 alone would repeat in every 4096-byte block. Adding i / 4096 tells the blocks apart:
    // the second chunk starts at 512000, block 125, with the value 125 where the first starts with
    // 0, so swapped or repeated chunks fail the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    write_host_file(path("big"), data);
    const int fd = ZEVO_VFS_open(path("big").c_str(), nw_rdonly, 0);
    ASSERT_GE(fd, 0);
    std::vector<char> buf(data.size() + 100);
    // The counter runs for the life of the device, so only the difference counts.
    const unsigned before = device().gate().doorbells();
    EXPECT_EQ(ZEVO_VFS_read(fd, buf.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    // The third chunk completes the total, so no further command is needed to find the end.
    EXPECT_EQ(device().gate().doorbells() - before, 3u);  // 512000, 512000, 176000
    EXPECT_EQ(std::memcmp(buf.data(), data.data(), data.size()), 0);
    // A count below the chunk ends the read with the total so far.
    EXPECT_EQ(ZEVO_VFS_lseek(fd, 1199000, 0), 1199000);
    // Only 1000 of the 1200000 bytes lie after offset 1199000.
    EXPECT_EQ(ZEVO_VFS_read(fd, buf.data(), 5000), 1000);
    const unsigned idle = device().gate().doorbells();
    // A length of 0 returns before a Session is opened, which the unchanged doorbell count shows.
    EXPECT_EQ(ZEVO_VFS_read(fd, buf.data(), 0), 0);
    EXPECT_EQ(device().gate().doorbells(), idle);
    EXPECT_EQ(ZEVO_VFS_close(fd), 0);
}

TEST_F(Vfs_commands, SizeAndTellLeaveTheOffset)
{
    write_host_file(path("s"), std::string(12345, 'x'));
    const int fd = ZEVO_VFS_open(path("s").c_str(), nw_rdwr, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ZEVO_VFS_lseek(fd, 100, 0), 100);
    // The size is asked for between the seek and the tell, so an offset moved by the query would
    // show up in the next line.
    EXPECT_EQ(ZEVO_VFS_size(fd), 12345);
    EXPECT_EQ(ZEVO_VFS_tell(fd), 100);
    EXPECT_EQ(ZEVO_VFS_ftruncate(fd, 10), 0);
    EXPECT_EQ(fs::file_size(host_path(path("s"))), 10u);
    EXPECT_EQ(ZEVO_VFS_close(fd), 0);
}

TEST_F(Vfs_commands, PathCommandsMatchPosix)
{
    // One file runs through the sequence: f is copied to g, g is renamed to h and h is removed,
    // with the host's view checked after each step.
    write_host_file(path("f"), "content");
    EXPECT_EQ(ZEVO_VFS_copy(path("f").c_str(), path("g").c_str()), 0);
    EXPECT_EQ(read_host_file(path("g")), "content");
    EXPECT_EQ(ZEVO_VFS_rename(path("g").c_str(), path("h").c_str()), 0);
    EXPECT_FALSE(fs::exists(host_path(path("g"))));
    EXPECT_EQ(read_host_file(path("h")), "content");
    EXPECT_EQ(ZEVO_VFS_unlink(path("h").c_str()), 0);
    EXPECT_FALSE(fs::exists(host_path(path("h"))));
    EXPECT_EQ(ZEVO_VFS_mkdir(path("d").c_str(), 0700), 0);
    EXPECT_TRUE(fs::is_directory(host_path(path("d"))));
    EXPECT_EQ(ZEVO_VFS_rmdir(path("d").c_str()), 0);
    EXPECT_FALSE(fs::exists(host_path(path("d"))));

    // Failures report the error number POSIX gives for the same call.
    write_host_file(path("file"), "x");
    // Pairs each client call with the POSIX call on the same host path, so the expected error
    // number comes from the system and is not written into the test.
    const struct {
        const char *what;
        std::function<int()> client;
        std::function<int()> posix;
    } failures[] = {
        {"mkdir existing", [&] { return ZEVO_VFS_mkdir(dir_.c_str(), 0700); },
         [&] { return mkdir(host_path(dir_).c_str(), 0700); }},
        {"unlink missing", [&] { return ZEVO_VFS_unlink(path("missing").c_str()); },
         [&] { return unlink(host_path(path("missing")).c_str()); }},
        {"rmdir not empty", [&] { return ZEVO_VFS_rmdir(dir_.c_str()); },
         [&] { return rmdir(host_path(dir_).c_str()); }},
        {"rmdir a file", [&] { return ZEVO_VFS_rmdir(path("file").c_str()); },
         [&] { return rmdir(host_path(path("file")).c_str()); }},
        {"open missing", [&] { return ZEVO_VFS_open(path("missing").c_str(), nw_rdonly, 0); },
         [&] { return open(host_path(path("missing")).c_str(), O_RDONLY); }},
        {"rename missing", [&] { return ZEVO_VFS_rename(path("missing").c_str(), path("x").c_str()); },
         [&] { return rename(host_path(path("missing")).c_str(), host_path(path("x")).c_str()); }},
    };
    // The POSIX call can go first because a failing call leaves the sandbox as it was, and the
    // client then meets the same state.
    for (const auto &f : failures) {
        errno = 0;
        EXPECT_EQ(f.posix(), -1) << f.what;
        // Saved at once, since the client call that follows may change errno.
        const int posix_errno = errno;
        EXPECT_EQ(f.client(), -1) << f.what;
        EXPECT_EQ(ZEVO_VFS_errno(), posix_errno) << f.what;
    }
}

TEST_F(Vfs_commands, DirectoryListingMatchesTheSandbox)
{
    for (const char *name : {"one", "two", "three"})
        write_host_file(path(name), name);
    const uint64_t handle = ZEVO_VFS_opendir(dir_.c_str());
    ASSERT_NE(handle, 0u);
    // Room for eight entries although two are asked for at a time; the assertion in the loop
    // checks that no more than two come back.
    std::vector<uint8_t> entries(8 * vkvfs::dirent_size);
    std::set<std::string> names;
    // Five names in batches of at most two take at least three calls, so the listing must carry on
    // where the last batch ended. A result of 0 or below ends the loop.
    for (int n; (n = ZEVO_VFS_readdir(handle, 2, entries.data())) > 0;) {
        ASSERT_LE(n, 2);
        for (int i = 0; i < n; ++i)
            names.insert(
                reinterpret_cast<const char *>(&entries[i * vkvfs::dirent_size + vkvfs::dirent_off_name]));
    }
    EXPECT_EQ(ZEVO_VFS_closedir(handle), 0);
    // A set is compared because the order of directory entries is not fixed.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "two", "three"}));
    // The first close used up the handle, so a second one must fail.
    EXPECT_EQ(ZEVO_VFS_closedir(handle), -1);
    // A failed open is 0 with the error number, not a handle.
    EXPECT_EQ(ZEVO_VFS_opendir(path("missing").c_str()), 0u);
    EXPECT_EQ(ZEVO_VFS_errno(), ENOENT);
}

TEST_F(Vfs_commands, RefusedCloseStillDropsTheRecord)
{
    const int fd = ZEVO_VFS_open(path("r").c_str(), nw_rdonly | nw_creat, 0600);
    ASSERT_GE(fd, 0);
    // A read-only descriptor cannot be written: the error lands in its record.
    EXPECT_EQ(ZEVO_VFS_write(fd, "x", 1), -1);
    EXPECT_EQ(ZEVO_VFS_ferror(fd), EBADF);
    // Another party closes it in the normal world first.
    std::vector<uint8_t> other(vkvfs::window_min);
    vkbytes::store_le32(&other[vkvfs::off_command], vkvfs::cmd_close);
    vkbytes::store_le32(&other[vkvfs::off_arg1], static_cast<uint32_t>(fd));
    device().agent().execute(other);
    EXPECT_EQ(ZEVO_VFS_close(fd), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), EBADF);
    // The failed write had left EBADF in the record. Reading 0 now shows that the record went away
    // although the close itself was refused.
    EXPECT_EQ(ZEVO_VFS_ferror(fd), 0);
}

TEST_F(Vfs_commands, DeviceControlAndProperties)
{
    const std::array<uint8_t, 16> id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Static, so that the node outlives the test body: the agent is handed its address.
    static nw::Fixed_id_node node(id);
    device().agent().add_device("/dev/tz_vfs", &node);
    const int fd = ZEVO_VFS_open("/dev/tz_vfs", nw_rdwr, 0);
    ASSERT_GE(fd, 0);
    uint8_t record[32];
    // The record is twice as long as the answer and filled with a marker, so a copy that runs past
    // 16 bytes is noticed.
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(ZEVO_VFS_ioctl(fd, 80, record), 0);
    EXPECT_EQ(std::memcmp(record, id.data(), 16), 0);
    EXPECT_EQ(record[16], 0xEE);  // exactly 16 bytes come back
    EXPECT_EQ(ZEVO_VFS_close(fd), 0);

    const int file = ZEVO_VFS_open(path("plain").c_str(), nw_rdwr | nw_creat, 0600);
    uint8_t data[4] = {};
    vfs_ioctl_arg arg{sizeof data, data};
    // A regular file has no such control request, and the error of the normal world comes through
    // unchanged.
    EXPECT_EQ(ZEVO_VFS_ioctl(file, 5, &arg), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), ENOTTY);
    const unsigned before = device().gate().doorbells();
    // One byte over the limit. The length is refused before the 4-byte array is read or the
    // doorbell rung, hence the unchanged count below.
    vfs_ioctl_arg too_long{vkvfs::ioctl_data_max + 1, data};
    EXPECT_EQ(ZEVO_VFS_ioctl(file, 5, &too_long), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), EINVAL);
    EXPECT_EQ(device().gate().doorbells(), before);
    EXPECT_EQ(ZEVO_VFS_close(file), 0);

    EXPECT_EQ(ZEVO_VFS_setprop("rpmb.flag", "ok"), 0);
    // Name and value share one payload, so finding the value under its name shows that both
    // strings were separated correctly.
    EXPECT_EQ(device().agent().property("rpmb.flag"), "ok");
    char node_path[256] = {};
    // The result is the length of the text without a terminator, here 18; the client adds the
    // terminator itself.
    EXPECT_EQ(ZEVO_VFS_pronode(node_path), static_cast<int>(strlen("/proc/product_info")));
    EXPECT_STREQ(node_path, "/proc/product_info");
}

TEST_F(Vfs_commands, PathLongerThanThePayloadIsNotSent)
{
    // The characters alone would fill the payload exactly; the terminator makes the string one
    // byte too long, the smallest case that is refused.
    const std::string huge(vkvfs::payload_max, 'p');
    const unsigned before = device().gate().doorbells();
    EXPECT_EQ(ZEVO_VFS_unlink(huge.c_str()), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), ENAMETOOLONG);
    EXPECT_EQ(device().gate().doorbells(), before);
}

}  // namespace
