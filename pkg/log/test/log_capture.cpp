/*
 * Lets the log tests set the log word, use a known transform and read what was printed, by a
 * function in this process or by a separate program.
 */
#include "log_capture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/kernel_page.h"

namespace log_test {

std::string capture(const std::function<void()> &fn)
{
    // Pushes out earlier text so that it isn't captured.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string output_of(const char *program)
{
    std::fflush(stdout);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execl(program, program, static_cast<char *>(nullptr));
        // Reached only if execl fails; the child must not return into the test code.
        _exit(127);
    }
    // While this write end stays open, read can't report end of file.
    close(pipe_fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

void set_log_word(uint32_t word)
{
    plat::local_kernel_page().set_log_word(word);
}

plat::Kernel_reply Xor_kernel::log_transform(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    for (size_t i = 0; i < in.size() && i < out.size(); ++i)
        out[i] = in[i] ^ key_;
    return {};
}

}  // namespace log_test
