// A small benchmark registry: each bench_*.cpp registers named figures,
// bench_crypto measures them all in one process and prints "name value" lines.
// A figure is measured as the median of several short samples; the figures
// that a goal compares are declared a pair and sampled in alternating rounds.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vkbench {

// One sample of a figure: set up, run the operation for a short while, return the figure.
using Measure = std::function<double()>;

// Registers a figure at static-initialisation time; returns a dummy for the macro.
int add(const std::string &name, Measure measure);

// Declares two registered figures compared by a goal (ours, then the one it is
// held against): they are sampled in alternating rounds. Returns a dummy.
int compare(const std::string &ours, const std::string &theirs);

// Length of one sample's timed run, in seconds.
inline constexpr double sample_seconds = 0.02;

// Runs op repeatedly for about `seconds` and returns the number of runs per second.
double ops_per_second(const std::function<void()> &op, double seconds = sample_seconds);

// Throughput of op, which processes `bytes` bytes per run, in MiB/s.
inline double mib_per_second(const std::function<void()> &op, std::size_t bytes,
                             double seconds = sample_seconds)
{
    return ops_per_second(op, seconds) * static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace vkbench

#define VKBENCH_CAT2(a, b) a##b
#define VKBENCH_CAT(a, b) VKBENCH_CAT2(a, b)
// VKBENCH("sha256_mib_s") { return vkbench::mib_per_second(...); }
#define VKBENCH(name)                                                                                        \
    static double VKBENCH_CAT(vkbench_fn_, __LINE__)();                                                      \
    static const int VKBENCH_CAT(vkbench_reg_, __LINE__) =                                                   \
        vkbench::add(name, VKBENCH_CAT(vkbench_fn_, __LINE__));                                              \
    static double VKBENCH_CAT(vkbench_fn_, __LINE__)()

// VKBENCH_COMPARE("sha256_mib_s", "mbedtls_sha256_mib_s");
#define VKBENCH_COMPARE(ours, theirs)                                                                        \
    static const int VKBENCH_CAT(vkbench_pair_, __LINE__) = vkbench::compare(ours, theirs)
