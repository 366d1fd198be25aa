// Figures of a benchmark that a goal compares, measured so that their ratio
// holds from run to run on a shared machine.
#pragma once

#include <functional>
#include <vector>

namespace vkbench {

// One sample of a figure (a rate or a duration), taken over a short run.
using Sample = std::function<double()>;

// The median of the samples; the mean of the two middle ones for an even count.
double median(std::vector<double> samples);

// Samples the figures in alternating rounds (the first, the second, ..., the
// first again) so that any load on the machine falls on all of them alike,
// and returns the median of each figure's samples, in the order given.
std::vector<double> alternating_medians(const std::vector<Sample> &figures, int rounds);

// The same for runs that each move amount (bytes, in the caller's unit): the
// median rate of each run, in amount per second.
std::vector<double> alternating_rates(double amount, const std::vector<std::function<void()>> &runs,
                                      int rounds);

}  // namespace vkbench
