/*
 * A one-shot wake-up flag under a mutex: a successful take clears it, so several releases before
 * one take count as a single one.
 */
#include "platform/event.h"

#include <chrono>

namespace plat {

void Event::release()
{
    {
        std::lock_guard g(lock_);
        released_ = true;
    }
    cv_.notify_one();
}

bool Event::take(Timeout t)
{
    std::unique_lock g(lock_);
    auto ready = [this] { return released_; };
    if (t.is_never())
        cv_.wait(g, ready);
    else if (!cv_.wait_for(g, std::chrono::microseconds(t.as_us()), ready))
        return false;
    released_ = false;
    return true;
}

}  // namespace plat
