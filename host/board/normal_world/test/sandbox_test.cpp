// No path of a command leaves the sandbox: not by "..", not by an absolute
// or relative symbolic link, not by a magic link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "agent_window.h"

namespace {

using namespace nw_test;
namespace fs = std::filesystem;

// Command paths start from root. Each test gets its own Agent_window, with a file beside root and
// three links below it that lead out.
class Sandbox_escape : public testing::Test {
protected:
    void SetUp() override
    {
        // Lies beside root, so a command that reaches it has left the root.
        std::ofstream(w_.sandbox() / "secret") << "outside";
        fs::create_directory(w_.sandbox() / "root" / "in");
        fs::create_directory_symlink(w_.sandbox(), w_.sandbox() / "root" / "abs_link");
        // A relative target counts from the directory that holds the link: from root/in, "../.."
        // is the directory that holds secret.
        fs::create_directory_symlink("../..", w_.sandbox() / "root" / "in" / "rel_link");
        // /proc/self/root is a magic link to the process's own root directory, so this is an
        // absolute way to the sandbox that passes through one.
        fs::create_directory_symlink("/proc/self/root" + w_.sandbox().string(),
                                     w_.sandbox() / "root" / "magic");
    }
    // Nothing outside the sandbox changed.
    void TearDown() override
    {
        std::ifstream in(w_.sandbox() / "secret");
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "outside");
        for (const auto &e : fs::directory_iterator(w_.sandbox()))
            EXPECT_TRUE(e.path().filename() == "root" || e.path().filename() == "secret") << e.path();
    }
    Agent_window w_;
};

TEST_F(Sandbox_escape, EveryWayOutIsRefused)
{
    const char *escapes[] = {"/../secret",           "../secret",           "/in/../../secret",
                             "/abs_link/secret",     "/in/rel_link/secret", "/magic/secret",
                             "in/rel_link/../secret"};
    // The last path tells following links from editing text: cancelling rel_link against ".."
    // would leave in/secret2, inside root, and the creating open would then succeed.
    for (const char *p : escapes) {
        EXPECT_LT(w_.run(vkvfs::cmd_open, {p}, nw_rdwr), 0) << p;
        // The suffixed name does not exist yet, so with nw_creat a failure cannot come from a
        // missing file.
        EXPECT_LT(w_.run(vkvfs::cmd_open, {std::string(p) + "2"}, nw_rdwr | nw_creat, 0666), 0) << p;
        EXPECT_LT(w_.run(vkvfs::cmd_unlink, {p}), 0) << p;
        EXPECT_LT(w_.run(vkvfs::cmd_rename, {p, "/in/taken"}), 0) << p;
        EXPECT_LT(w_.run(vkvfs::cmd_rename, {"/in", std::string(p) + "_dir"}), 0) << p;
        EXPECT_LT(w_.run(vkvfs::cmd_copy, {p, "/in/copied"}), 0) << p;
        EXPECT_LT(w_.run(vkvfs::cmd_copy, {"/in", std::string(p) + "3"}), 0) << p;
        EXPECT_LT(w_.run(vkvfs::cmd_mkdir, {std::string(p) + "_d"}, 0777), 0) << p;
        EXPECT_LT(w_.run(vkvfs::cmd_rmdir, {p}), 0) << p;
    }
    EXPECT_LT(w_.run(vkvfs::cmd_opendir, {"/.."}), 0);
    EXPECT_LT(w_.run(vkvfs::cmd_opendir, {"/abs_link"}), 0);
    EXPECT_FALSE(fs::exists(w_.sandbox() / "root" / "in" / "taken"));
}

TEST_F(Sandbox_escape, PathsInsideStillWork)
{
    // ".." that stays inside, and an absolute path naming the sandbox's root.
    const int32_t fd = w_.run(vkvfs::cmd_open, {"/in/../in/file"}, nw_rdwr | nw_creat, 0600);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(w_.run(vkvfs::cmd_close, {}, static_cast<uint32_t>(fd)), 0);
    EXPECT_TRUE(fs::exists(w_.sandbox() / "root" / "in" / "file"));
    EXPECT_GE(w_.run(vkvfs::cmd_opendir, {"/"}), 3);
}

TEST_F(Sandbox_escape, HostDescriptorsAreOutOfReach)
{
    // These are open in the test's process, so a close passed straight through would return 0.
    for (uint32_t fd : {0u, 1u, 2u})
        EXPECT_EQ(w_.run(vkvfs::cmd_close, {}, fd), -EBADF);
    EXPECT_EQ(w_.run(vkvfs::cmd_write, {}, 1, 1), -EBADF);
    // F_GETFD gives -1 for a closed descriptor, so this shows that 1 outlived the close above.
    EXPECT_GE(fcntl(1, F_GETFD), 0);
}

}  // namespace
