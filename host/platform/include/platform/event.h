// A binary semaphore: released by one thread, taken by another. Releasing it
// when it is already released changes nothing.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/ipc.h"

namespace plat {

class Event {
public:
    void release();
    // Takes the event, waiting at most t; false on timeout.
    bool take(Timeout t = Timeout::never());

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool released_ = false;
};

}  // namespace plat
