#include "vkcrypto/core.h"

#include "vktime/vktime.h"

int32_t psGetTime(psTime_t *t, void * /*reserved*/)
{
    uint32_t now[2];  // seconds, milliseconds
    if (GetSystemTime(now) != 0)
        return -1;
    if (t != nullptr) {
        t->sec = static_cast<int32_t>(now[0]);
        t->usec = static_cast<int32_t>(now[1] * 1000);
    }
    return static_cast<int32_t>(now[0]);
}

int32_t psDiffMsecs(psTime_t then, psTime_t now)
{
    if (now.usec < then.usec) {
        now.usec += 1000000;
        now.sec -= 1;
    }
    // Computed in 64 bits and narrowed once: a difference above about 24.8 days
    // does not fit the result.
    const int64_t msecs = (static_cast<int64_t>(now.sec) - then.sec) * 1000 + (now.usec - then.usec) / 1000;
    return static_cast<int32_t>(msecs);
}
