/*
 * Tests the watch on caller processes, both for telling whether a caller still lives and for the
 * number of descriptors it holds. Real child processes serve as callers, and open descriptors are
 * counted through /proc before and after. Descriptors kept after forget must stay within idle_max.
 */
#include "outside/pid_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <vector>

namespace {

using outside::Pid_watch;

// The count includes the descriptor used to read the directory itself. It is there on each call,
// so differences between two counts are right.
long open_fds()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
}

// Child processes that wait until they are killed; all killed and reaped at
// the end.
class Children {
public:
    explicit Children(size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The child must never return into the test code.
                for (;;)
                    ::pause();
            }
            pids_.push_back(pid);
        }
    }
    ~Children()
    {
        for (pid_t pid : pids_)
            end(pid);
    }
    const std::vector<pid_t> &pids() const { return pids_; }
    static void end(pid_t pid)
    {
        // A failed fork left -1 in the list, and kill(-1) would signal every process it may, hence
        // the test for a positive pid. A child that was already ended and reaped fails the kill
        // and is not waited for again.
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

TEST(Pid_watch, ACallerThatTakesAndGivesBackOverAndOverKeepsOneDescriptor)
{
    Pid_watch watch;
    const long before = open_fds();
    for (int i = 0; i < 1000; ++i) {
        watch.watch(::getpid());
        ASSERT_TRUE(watch.alive(::getpid()));
        watch.forget(::getpid());
    }
    // At most one descriptor may remain after 1000 rounds.
    EXPECT_LE(open_fds(), before + 1);
}

TEST(Pid_watch, KeptDescriptorsAreBoundedAndAnEndedCallerIsGone)
{
    // Four more than can be kept, so some descriptors have to be given up.
    Children children(Pid_watch::idle_max + 4);
    Pid_watch watch;
    const long before = open_fds();
    for (pid_t pid : children.pids()) {
        watch.watch(pid);
        watch.forget(pid);
    }
    EXPECT_LE(open_fds(), before + static_cast<long>(Pid_watch::idle_max));

    // The last child's descriptor is kept; once it ended, its id is no caller
    // that lives.
    const pid_t last = children.pids().back();
    Children::end(last);
    watch.watch(last);
    EXPECT_FALSE(watch.alive(last));
    // Index 4 of idle_max + 4 children: the oldest of the last idle_max.
    const pid_t first_kept = children.pids()[children.pids().size() - Pid_watch::idle_max];
    watch.watch(first_kept);
    EXPECT_TRUE(watch.alive(first_kept));
}

}  // namespace
