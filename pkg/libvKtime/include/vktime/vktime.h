// Normal-world time, the task's monotonic clock and millisecond sleeps.
#pragma once

#include <cstdint>

extern "C" {

// The normal world's wall-clock time through "TZ_reetime": out[0] = seconds,
// out[1] = milliseconds (out may be null). The mode goes to the normal world
// unchanged. 0, or -1 on failure. The normal world sets this clock: it must
// not decide anything security-relevant.
int _GetREETime(uint32_t *out, uint32_t mode);
int GetREETime(uint32_t *out);     // mode 1
int GetREETimeAlt(uint32_t *out);  // mode 0

// out[0] = seconds, out[1] = milliseconds of the monotonic clock. 0; -1 with
// out set to {0, 0} when the clock fails.
int GetSystemTime(uint32_t *out);

// Microseconds of the monotonic clock as a signed 64-bit count split into two
// words. 0; -1 with both words set to 0 when the clock fails.
int GetExactTime(uint32_t *high, uint32_t *low);

// Sleeps ms milliseconds; up to 5 ms by busy-waiting on the monotonic clock
// (1 ms waits 1250 microseconds). 0; -1 when the clock fails.
int vk_msleep(uint32_t ms);
}
