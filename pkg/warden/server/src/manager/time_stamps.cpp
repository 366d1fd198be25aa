/*
 * Collects clock readings and prints the differences between neighbours and between the first and
 * the last.
 */
#include "manager/time_stamps.h"

#include <cstdio>

#include "platform/kernel_page.h"

namespace {

// Milliseconds with three decimals: 1005 us is "1.005".
void print_span(const char *prefix, const std::string &label, int step, uint64_t us)
{
    const auto ms = static_cast<long long>(us / 1000);
    const auto fraction = static_cast<long long>(us % 1000);
    if (step > 0)
        std::printf("%s: %s[%d] spent %lld.%03lld ms\n", label.c_str(), prefix, step, ms, fraction);
    else
        std::printf("%s: %s spent %lld.%03lld ms\n", label.c_str(), prefix, ms, fraction);
}

}  // namespace

void Time_stamps::stamp()
{
    stamps_.push_back(plat::kernel_clock_us());
}

void Time_stamps::finish()
{
    // This last stamp also guarantees that front() and back() exist. Readings 1000, 2005 and 5005
    // give steps of 1.005 and 3.000 ms and a total of 4.005 ms.
    stamp();
    if (verbose_)
        for (size_t i = 1; i < stamps_.size(); ++i)
            print_span("stamp", label_, static_cast<int>(i), stamps_[i] - stamps_[i - 1]);
    print_span("total", label_, 0, stamps_.back() - stamps_.front());
    std::fflush(stdout);
    stamps_.clear();
}
