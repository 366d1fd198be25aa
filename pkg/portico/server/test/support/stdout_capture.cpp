/*
 * Points the standard output descriptor at an unlinked temporary file and puts the old one back on
 * destruction. Each query flushes stdio and reads the file again from its start, so it sees what
 * was written up to then.
 */
#include "stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace gate_test {

Stdout_capture::Stdout_capture()
{
    // Text buffered earlier would otherwise land in the capture.
    std::fflush(stdout);
    char name[] = "/tmp/gate-stdout-XXXXXX";
    file_ = ::mkstemp(name);
    if (file_ < 0)
        std::abort();
    ::unlink(name);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(file_, STDOUT_FILENO);
}

Stdout_capture::~Stdout_capture()
{
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(file_);
}

std::string Stdout_capture::text() const
{
    std::fflush(stdout);
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
        // pread leaves the file offset alone; the writers share that offset through dup2.
        const ssize_t n = ::pread(file_, buf, sizeof buf, at);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

unsigned Stdout_capture::count(std::string_view needle) const
{
    const std::string t = text();
    unsigned n = 0;
    // Matches do not overlap: "aa" counts twice in "aaaa".
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + needle.size()))
        ++n;
    return n;
}

bool Stdout_capture::wait_for(std::string_view needle, unsigned n, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Looks before checking the clock, so even a zero timeout gets one look.
    while (count(needle) < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace gate_test
