// The gate assembled with the normal world's side of the rings and its file
// agent: requests are answered in part 1, and the clients' file-service and
// time requests go through the gate and back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gate_device.h"
#include "vktime/vktime.h"
#include "vkvfs/vfs.h"

namespace {

using gate_test::Gate_device;
namespace nq = portico::nq;
using namespace std::chrono_literals;

std::string read_host_file(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Gate_flow, NormalWorldRequestsAreAnsweredUnchanged)
{
    auto &nw = Gate_device::instance().normal_world();
    // More requests than part 0 holds at once, from several threads.
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&nw, t] {
            for (uint64_t i = 0; i < 20; ++i) {
                nq::Nq_entry e;
                e.command = nq::config;
                e.sub_command = 0x10;
                e.param0 = t * 100 + i;
                e.param2 = ~i;
                e.unused.fill(static_cast<uint8_t>(i));
                const auto cookie = nw.post(e, 10s);
                ASSERT_TRUE(cookie);
                const auto answer = nw.wait_answer(*cookie, 10s);
                ASSERT_TRUE(answer);
                e.cookie = *cookie;
                EXPECT_EQ(*answer, e);
            }
        });
    for (auto &c : clients)
        c.join();
}

TEST(Gate_flow, FileWrittenAndReadThroughTheWindow)
{
    auto &device = Gate_device::instance();
    ASSERT_EQ(ZEVO_VFS_mkdir("/flow", 0700), 0);
    std::string data(700000, '\0');  // more than one window's payload
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + i / 1000);
    const int fd = ZEVO_VFS_open("/flow/file", 02 | 0100, 0600);  // read-write, create
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ZEVO_VFS_write(fd, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    EXPECT_EQ(read_host_file(device.sandbox() / "flow/file"), data);
    EXPECT_EQ(ZEVO_VFS_lseek(fd, 0, 0), 0);
    std::string back(data.size(), '\0');
    EXPECT_EQ(ZEVO_VFS_read(fd, back.data(), static_cast<int>(back.size())), static_cast<int>(back.size()));
    EXPECT_EQ(back, data);
    EXPECT_EQ(ZEVO_VFS_close(fd), 0);
    EXPECT_EQ(device.key().requests().size(), 1u);  // the window's hand-over told the key service
}

TEST(Gate_flow, NormalWorldTimeThroughTheRing)
{
    auto &device = Gate_device::instance();
    uint32_t t[2] = {};
    ASSERT_EQ(GetREETime(t), 0);
    EXPECT_EQ(t[0], 5u);
    EXPECT_EQ(t[1], 123u);  // milliseconds of 123456 microseconds
    ASSERT_EQ(GetREETimeAlt(t), 0);
    const auto modes = device.time_modes();
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[modes.size() - 2], 1u);
    EXPECT_EQ(modes.back(), 0u);
}

}  // namespace
