// The operating system's random words as the secure monitor of a test, for
// the life of the object; `failing` makes every monitor call fail, to check
// that a missing entropy source is reported.
#pragma once

#include <atomic>

#include "os_random_monitor.h"

namespace vktest {

class SwitchableMonitor : public Os_random_monitor {
public:
    SwitchableMonitor() { plat::set_local_kernel(this); }
    ~SwitchableMonitor() override { plat::set_local_kernel(nullptr); }
    SwitchableMonitor(const SwitchableMonitor &) = delete;
    SwitchableMonitor &operator=(const SwitchableMonitor &) = delete;

    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        if (failing)
            return {1, 0};
        return Os_random_monitor::smc(in, out);
    }

    std::atomic<bool> failing{false};
};

}  // namespace vktest
