// A secure monitor that answers the random-word call with words from the
// operating system, so that the library's generator can be seeded in a
// process without a board (tests and benchmarks).
#pragma once

#include <random>

#include "platform/kernel.h"

namespace vktest {

class Os_random_monitor : public plat::Kernel_services {
public:
    plat::Kernel_reply smc(const Smc_in &, Smc_out &out) override
    {
        out[4] = source_();
        return {};
    }

private:
    std::random_device source_;
};

}  // namespace vktest
