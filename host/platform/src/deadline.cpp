/*
 * Fixes a relative timeout to an end time on the monotonic clock, so that repeated waits share one
 * time budget.
 */
#include "deadline.h"

#include <poll.h>

#include <cerrno>

namespace plat::detail {
namespace {

constexpr long ns_per_s = 1000000000L;

}  // namespace

Deadline::Deadline(Timeout t) : never_(t.is_never())
{
    if (never_)
        return;
    clock_gettime(CLOCK_MONOTONIC, &end_);
    uint64_t us = t.as_us();
    end_.tv_sec += static_cast<time_t>(us / 1000000);
    end_.tv_nsec += static_cast<long>(us % 1000000) * 1000;
    // Both parts are below a second, so one carry is enough: 0.9 s plus 0.3 s becomes 1 s and
    // 200000000 ns.
    if (end_.tv_nsec >= ns_per_s) {
        end_.tv_sec += 1;
        end_.tv_nsec -= ns_per_s;
    }
}

const timespec *Deadline::left()
{
    if (never_)
        return nullptr;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ns =
        (static_cast<long long>(end_.tv_sec) - now.tv_sec) * ns_per_s + (end_.tv_nsec - now.tv_nsec);
    // ppoll refuses a negative timeout; zero makes it just look once.
    if (ns < 0)
        ns = 0;
    left_.tv_sec = static_cast<time_t>(ns / ns_per_s);
    left_.tv_nsec = static_cast<long>(ns % ns_per_s);
    return &left_;
}

bool wait_readable(int fd, Deadline &d)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Asks for the time left on each turn, so a signal does not extend the wait.
        int n = ::ppoll(&p, 1, d.left(), nullptr);
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true;  // let the read report it
    }
}

}  // namespace plat::detail
