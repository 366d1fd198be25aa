// The normal world's wall-clock time, as its answer to a time request.
#pragma once

#include <cstdint>

namespace nw {

struct Ree_time {
    uint64_t seconds;
    uint64_t microseconds;
};

// The host's real-time clock. The mode of the request does not change it.
Ree_time ree_time_now(uint32_t mode);

}  // namespace nw
