// How a task's process is set up: standard output, directory, process group.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_server.h"

namespace {

using namespace plat;
using namespace plat_test;

// Starts the peer in "report" mode with its output on a pipe and returns what
// it printed, once it has ended.
std::string report(const std::string &program, Spawn_options opt)
{
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    opt.stdout_fd = p[1];
    Start_env env;
    env.args = {"report"};
    Cap task = cap_alloc();
    int r = task_spawn(task, program, env, opt);
    ::close(p[1]);
    EXPECT_EQ(r, 0);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(p[0]);
    cap_release(task);
    return out;
}

// Options with every field given: {stdout_fd, cwd, pgid}.
Spawn_options spawn_options(int stdout_fd, std::string cwd, int pgid)
{
    return {stdout_fd, std::move(cwd), pgid};
}

TEST(Spawn, OutputDirectoryAndNewGroupAsAsked)
{
    // A relative program path still names the same file after the change of directory.
    std::string program = std::filesystem::relative(PEER_PATH).string();
    std::string dir = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
    Peer_task leader({}, spawn_options(-1, "", 0));
    ASSERT_EQ(leader.spawn_result(), 0);
    int pid = task_pid(leader.task());
    EXPECT_EQ(::getpgid(pid), pid);

    std::string out = report(program, spawn_options(-1, dir, pid));
    EXPECT_NE(out.find("cwd=" + dir + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pgid=" + std::to_string(pid) + "\n"), std::string::npos) << out;
}

TEST(Spawn, InheritsGroupAndDirectoryByDefault)
{
    std::string out = report(PEER_PATH, {});
    EXPECT_NE(out.find("cwd=" + std::filesystem::current_path().string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pgid=" + std::to_string(::getpgid(0)) + "\n"), std::string::npos) << out;
}

TEST(Spawn, UnusableOptionsAreRefused)
{
    struct Case {
        const char *what;
        Spawn_options opt;
    };
    const Case cases[] = {
        {"bad group value", spawn_options(-1, "", -2)},
        {"group that does not exist", spawn_options(-1, "", 0x7FFFFFF0)},
        {"missing directory", spawn_options(-1, "/nonexistent/dir", -1)},
        {"closed output descriptor", spawn_options(1 << 20, "", -1)},
    };
    for (const Case &c : cases) {
        Cap task = cap_alloc();
        EXPECT_EQ(task_spawn(task, PEER_PATH, {}, c.opt), -22) << c.what;
        EXPECT_EQ(task_pid(task), -1) << c.what;
        cap_free(task);
    }
}

}  // namespace
