/*
 * Reads CLOCK_MONOTONIC on each call, with no state kept between calls, and narrows the result to
 * 32-bit words for the caller.
 */
#include <ctime>

#include "vklog/log.h"
#include "vktime/vktime.h"

extern "C" int GetSystemTime(uint32_t *out)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        vk_pf_log_err("GetSystemTime: Get monotonic error !\n");
        out[0] = 0;
        out[1] = 0;
        return -1;
    }
    out[0] = static_cast<uint32_t>(now.tv_sec);
    out[1] = static_cast<uint32_t>(now.tv_nsec / 1000000);
    return 0;
}

extern "C" int GetExactTime(uint32_t *high, uint32_t *low)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        vk_pf_log_err("GetExactTime: Get monotonic error !\n");
        *high = 0;
        *low = 0;
        return -1;
    }
    // 5000 s and 2500 ns make 5000000002 microseconds, more than 32 bits hold, so high becomes 1
    // and low 705032706.
    const int64_t micros = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    const uint64_t bits = static_cast<uint64_t>(micros);
    *high = static_cast<uint32_t>(bits >> 32);
    *low = static_cast<uint32_t>(bits);
    return 0;
}
