// The agent against a window that a hostile secure side wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "agent_window.h"
#include "normal_world/fixed_id_node.h"
#include "normal_world/ree_clock.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace nw_test;

TEST(File_agent, UnknownCommandAndBadArgumentsAreRefused)
{
    Agent_window w;
    EXPECT_EQ(w.run(99), -ENOSYS);
    const int32_t fd = w.run(vkvfs::cmd_open, {"/f"}, nw_rdwr | nw_creat, 0600);
    ASSERT_GE(fd, 3);
    const uint32_t f = static_cast<uint32_t>(fd);
    // Counts past the payload, a whence that does not exist, unknown open flags.
    EXPECT_EQ(w.run(vkvfs::cmd_read, {}, f, vkvfs::payload_max + 1), -EINVAL);
    EXPECT_EQ(w.run(vkvfs::cmd_write, {}, f, vkvfs::payload_max + 1), -EINVAL);
    EXPECT_EQ(w.run(vkvfs::cmd_lseek, {}, f, 0, 3), -EINVAL);
    EXPECT_EQ(w.run(vkvfs::cmd_open, {"/g"}, nw_rdwr | 0x40000000u, 0), -EINVAL);
    EXPECT_EQ(w.run(vkvfs::cmd_open, {"/g"}, 3, 0), -EINVAL);
    // A path without its zero inside the payload.
    std::memset(w.payload(), 'a', vkvfs::payload_max);
    vkbytes::store_le32(&w.bytes()[vkvfs::off_command], vkvfs::cmd_unlink);
    w.agent().execute(w.bytes());
    EXPECT_EQ(static_cast<int32_t>(vkbytes::load_le32(w.bytes().data())), -ENAMETOOLONG);
}

TEST(File_agent, ReadDirectoryIsBoundedByTheWindow)
{
    Agent_window w;
    for (int i = 0; i < 40; ++i)
        std::ofstream(w.sandbox() / "root" / ("f" + std::to_string(i)));
    const int32_t handle = w.run(vkvfs::cmd_opendir, {"/"});
    ASSERT_GE(handle, 3);
    EXPECT_EQ(vkbytes::load_le32(&w.bytes()[vkvfs::off_length]), 0u);  // high word of the handle
    EXPECT_EQ(w.run(vkvfs::cmd_readdir, {}, static_cast<uint32_t>(handle), 1, 10),
              -EBADF);  // high word must be 0
    EXPECT_EQ(w.run(vkvfs::cmd_readdir, {}, static_cast<uint32_t>(handle), 0, 0xFFFFFFFFu), 42);
    // A window with room for two entries gets two.
    Agent_window small(vkvfs::payload_offset + 2 * vkvfs::dirent_size + 100);
    const int32_t h2 = small.run(vkvfs::cmd_opendir, {"/"});
    ASSERT_GE(h2, 3);
    EXPECT_EQ(small.run(vkvfs::cmd_readdir, {}, static_cast<uint32_t>(h2), 0, 1000), 2);
    EXPECT_EQ(small.run(vkvfs::cmd_close, {}, static_cast<uint32_t>(h2)), -EBADF);  // not a file
    EXPECT_EQ(small.run(vkvfs::cmd_closedir, {}, static_cast<uint32_t>(h2)), 0);
}

TEST(File_agent, FailedOpendirSignExtendsTheError)
{
    Agent_window w;
    EXPECT_EQ(w.run(vkvfs::cmd_opendir, {"/missing"}), -ENOENT);
    EXPECT_EQ(vkbytes::load_le32(&w.bytes()[vkvfs::off_length]), 0xFFFFFFFFu);
}

TEST(File_agent, DeviceRequestsUseTheirOwnLength)
{
    Agent_window w;
    nw::Fixed_id_node node(
        {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0});
    w.agent().add_device("/dev/tz_vfs", &node);
    const int32_t fd = w.run(vkvfs::cmd_open, {"/dev/tz_vfs"}, nw_rdwr);
    ASSERT_GE(fd, 3);
    vkbytes::store_le32(w.payload(), 0);
    EXPECT_EQ(w.run(vkvfs::cmd_ioctl, {}, static_cast<uint32_t>(fd), 80), 0);
    EXPECT_EQ(w.payload()[0], 0xA1);
    EXPECT_EQ(w.payload()[15], 0xB0);
    // A data length past the payload is refused before the device sees it.
    vkbytes::store_le32(w.payload(), vkvfs::ioctl_data_max + 1);
    EXPECT_EQ(w.run(vkvfs::cmd_ioctl, {}, static_cast<uint32_t>(fd), 5), -EINVAL);
    vkbytes::store_le32(w.payload(), 4);
    EXPECT_EQ(w.run(vkvfs::cmd_ioctl, {}, static_cast<uint32_t>(fd), 5), -ENOTTY);
    // Host device nodes are never reached: only emulated ones exist.
    EXPECT_EQ(w.run(vkvfs::cmd_open, {"/dev/null"}, nw_rdwr), -ENOENT);
}

TEST(File_agent, WindowTooSmallForAPayload)
{
    std::vector<uint8_t> tiny(64);
    Agent_window w;
    vkbytes::store_le32(tiny.data(), vkvfs::cmd_pronode);
    w.agent().execute(tiny);
    EXPECT_EQ(static_cast<int32_t>(vkbytes::load_le32(tiny.data())), -EINVAL);
    std::vector<uint8_t> none(8, 0xCC);
    w.agent().execute(none);  // too small even for the header: left alone
    EXPECT_EQ(none[0], 0xCC);
}

TEST(File_agent, TimeComesFromTheHostClock)
{
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    const nw::Ree_time t = nw::ree_time_now(1);
    EXPECT_GE(t.seconds, static_cast<uint64_t>(before.tv_sec));
    EXPECT_LT(t.microseconds, 1000000u);
}

// A copy of a sparse file copies its data and keeps its holes, a trailing
// one included.
TEST(File_agent, CopyOfASparseFileKeepsItsHoles)
{
    constexpr off_t hole = 64 << 20;
    Agent_window w;
    const auto root = w.sandbox() / "root";
    {
        std::ofstream f(root / "sparse", std::ios::binary);
        f << "head";
        f.seekp(hole);
        f << "tail";
    }
    std::filesystem::resize_file(root / "sparse", 2 * hole);
    ASSERT_EQ(w.run(vkvfs::cmd_copy, {"/sparse", "/copy"}), 0);

    struct stat st {};
    ASSERT_EQ(::stat((root / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2 * hole);
    EXPECT_LT(st.st_blocks * 512, 4 << 20);  // the holes were not written
    std::ifstream copy(root / "copy", std::ios::binary);
    char text[5] = {};
    copy.read(text, 4);
    EXPECT_STREQ(text, "head");
    copy.seekg(hole);
    copy.read(text, 4);
    EXPECT_STREQ(text, "tail");
    copy.seekg(hole / 2);
    copy.read(text, 4);
    EXPECT_EQ(std::string(text, 4), std::string(4, '\0'));
}

// Set-id and sticky bits of a wire mode are dropped; the permission bits
// stay.
TEST(File_agent, OpenAndMkdirKeepOnlyPermissionBits)
{
    Agent_window w;
    const mode_t old_mask = ::umask(0);
    const int32_t fd = w.run(vkvfs::cmd_open, {"/file"}, nw_rdwr | nw_creat, 07777);
    EXPECT_EQ(w.run(vkvfs::cmd_mkdir, {"/dir"}, 07777), 0);
    EXPECT_EQ(w.run(vkvfs::cmd_mkdir, {"/dir2"}, 0xFFFF0000u | 0750), 0);
    ::umask(old_mask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(w.run(vkvfs::cmd_close, {}, static_cast<uint32_t>(fd)), 0);
    const auto root = w.sandbox() / "root";
    const struct {
        const char *name;
        mode_t mode;
    } cases[] = {{"file", 0777}, {"dir", 0777}, {"dir2", 0750}};
    for (const auto &c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat((root / c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
}

}  // namespace
