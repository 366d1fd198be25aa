// A point in time on the monotonic clock by which an IPC phase must end.
#pragma once

#include <time.h>

#include "platform/ipc.h"

namespace plat::detail {

class Deadline {
public:
    explicit Deadline(Timeout t);
    bool never() const { return never_; }
    // Time left (zero when passed); nullptr for never, as ppoll takes it.
    const timespec *left();

private:
    bool never_;
    timespec end_{};
    timespec left_{};
};

// Waits until fd is readable or hung up; false when the deadline passed first.
bool wait_readable(int fd, Deadline &d);

}  // namespace plat::detail
