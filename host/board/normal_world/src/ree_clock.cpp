/*
 * Reads the host's real-time clock and cuts its nanoseconds to whole microseconds.
 */
#include "normal_world/ree_clock.h"

#include <ctime>

namespace nw {

Ree_time ree_time_now(uint32_t /*mode*/)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return {static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_nsec / 1000)};
}

}  // namespace nw
