/*
 * Turns repeated runs into figures that can be compared: alternating_rates wraps each run in a
 * timed sample, alternating_medians collects the samples round by round, and median reduces each
 * figure's list to one number.
 */
#include "vkbench/rounds.h"

#include <algorithm>
#include <chrono>

namespace vkbench {

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    const size_t mid = samples.size() / 2;
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(mid), samples.end());
    if (samples.size() % 2 != 0)
        return samples[mid];
    const double upper = samples[mid];
    // nth_element leaves nothing above upper before mid, so the lower middle value is the maximum
    // there: for 4, 1, 3, 2 mid is 2, upper 3, lower 2 and the result 2.5.
    const double lower = *std::max_element(samples.begin(), samples.begin() + static_cast<long>(mid));
    return (lower + upper) / 2;
}

std::vector<double> alternating_medians(const std::vector<Sample> &figures, int rounds)
{
    std::vector<std::vector<double>> samples(figures.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < figures.size(); ++i)
            samples[i].push_back(figures[i]());
    }
    std::vector<double> medians;
    for (auto &s : samples)
        medians.push_back(median(std::move(s)));
    return medians;
}

std::vector<double> alternating_rates(double amount, const std::vector<std::function<void()>> &runs,
                                      int rounds)
{
    std::vector<Sample> figures;
    // The sample refers to run inside runs, which holds because all samples are called before this
    // function returns.
    for (const auto &run : runs)
        figures.push_back([&run, amount] {
            const auto start = std::chrono::steady_clock::now();
            run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            return amount / took.count();
        });
    return alternating_medians(figures, rounds);
}

}  // namespace vkbench
