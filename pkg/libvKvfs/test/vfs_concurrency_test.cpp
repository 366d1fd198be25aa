// Two tasks write through the one window at the same time; the "TZ_sem"
// semaphore keeps every command whole.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/server.h"
#include "platform/task.h"
#include "vfs_record.h"
#include "vfs_test_support.h"
#include "vkvfs/vfs.h"

namespace {

using namespace vfs_test;

// With 96 KiB records this makes 2 * 40 * 98304 = 7864320 bytes in the shared file.
constexpr int records_per_task = 40;

// Gives a child the capability held here under the same name, so both writers reach the same
// services.
plat::Start_cap pass(const char *name)
{
    return {name, plat::env().get_cap(name), plat::rights::all};
}

TEST(Vfs_concurrency, FileWrittenByTwoTasksAtOnceIsWhole)
{
    // Must come first: the initial call builds the device and gives the window, without which
    // mkdir would fail.
    device();
    ASSERT_EQ(ZEVO_VFS_mkdir("/shared", 0700), 0);
    svc_fakes::Scripted_service exits(
        "writer_parent", [](const std::vector<uint32_t> &, plat::Msg_stream &) { return plat::no_reply; });
    std::vector<plat::Cap> tasks;
    for (const char *letter : {"A", "B"}) {
        plat::Start_env env;
        env.caps = {pass("TZ_sem"), pass("TZ_vfs"), pass("memory_client_ns")};
        env.std_cap(plat::Env_cap::parent) = plat::env().get_cap("writer_parent");
        env.args = {"/shared/log", letter, std::to_string(records_per_task)};
        tasks.push_back(plat::cap_alloc());
        ASSERT_EQ(plat::task_spawn(tasks.back(), WRITER_PATH, env), 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The deadline turns a writer that hangs into a failed count check below instead of a blocked
    // test.
    while (exits.requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto statuses = exits.requests();
    ASSERT_EQ(statuses.size(), 2u);
    // Word 2 is the writer's exit status; a message too short to hold one counts as 99 and fails.
    for (const auto &s : statuses)
        EXPECT_EQ(s.size() >= 3 ? s[2] : 99u, 0u);
    for (plat::Cap t : tasks)
        plat::cap_release(t);

    // Every record is whole, and each task's records are all there in order.
    const std::string file = read_host_file("/shared/log");
    ASSERT_EQ(file.size(), 2 * records_per_task * record_size);
    // Next record number due from each letter. The tasks may interleave freely, but neither may
    // skip or repeat a number.
    std::map<char, int> next{{'A', 0}, {'B', 0}};
    for (size_t at = 0; at < file.size(); at += record_size) {
        const char letter = file[at];
        // Checked before the lookup below, since next[letter] would insert an unknown letter with
        // number 0.
        ASSERT_TRUE(next.count(letter)) << at;
        const std::vector<char> expected = make_record(letter, next[letter]++);
        ASSERT_EQ(file.compare(at, record_size, expected.data(), record_size), 0) << "record at " << at;
    }
    EXPECT_EQ(next['A'], records_per_task);
    EXPECT_EQ(next['B'], records_per_task);
}

}  // namespace
