// A thread of the library's own that runs one task ahead of its caller: a
// long write encrypts its next chunk there while the current one is written.
// The process has one, started at its first use and kept.
#pragma once

#include <functional>

namespace casket {

// The worker for the life of the lease; none (false) when another call holds
// it or no thread can be had, and the caller then does the work itself.
class Ahead_lease {
public:
    Ahead_lease();
    ~Ahead_lease();
    Ahead_lease(const Ahead_lease &) = delete;
    Ahead_lease &operator=(const Ahead_lease &) = delete;
    explicit operator bool() const { return held_; }

    // Starts task on the worker; at most one is running.
    void start(std::function<int()> task);
    // The result of the task started last (0 when none was).
    int wait();

private:
    bool held_ = false;
    bool running_ = false;
};

}  // namespace casket
