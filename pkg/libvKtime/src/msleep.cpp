/*
 * Waits by one of two routes chosen by length: a long wait goes to the platform's sleep, a short
 * one polls the monotonic clock until the elapsed time reaches the target.
 */
#include <ctime>

#include "platform/ipc.h"
#include "vklog/log.h"
#include "vktime/vktime.h"

namespace {

// Longest sleep that is busy-waited rather than slept through the kernel.
constexpr uint32_t busy_wait_max_ms = 5;

int64_t elapsed_us(const timespec &start, const timespec &now)
{
    if (now.tv_sec == start.tv_sec)
        return (now.tv_nsec - start.tv_nsec) / 1000;
    // The nanosecond difference may be negative here: from 1 s 999999000 ns to 2 s 1000 ns the sum
    // is 1000000000 - 999998000 = 2000 ns, so 2 microseconds.
    return ((static_cast<int64_t>(now.tv_sec) - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec)) /
           1000;
}

}  // namespace

extern "C" int vk_msleep(uint32_t ms)
{
    if (ms > busy_wait_max_ms) {
        plat::sleep(plat::Timeout::ms(ms));
        return 0;
    }
    if (ms == 0)
        return 0;
    const int64_t target_us = ms == 1 ? 1250 : int64_t{ms} * 1000;
    timespec start{};
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &start) != 0) {
        vk_pf_log_err("the clock_gettime error,please check it\n");
        return -1;
    }
    do {
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
            vk_pf_log_err("the clock_gettime error,please check it\n");
            return -1;
        }
    } while (elapsed_us(start, now) < target_us);
    return 0;
}
