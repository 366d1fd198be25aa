// A small benchmark registry: each bench_*.cpp registers named measurements,
// bench_crypto runs them all in one process and prints "name value" lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vkbench {

using Measure = std::function<double()>;

// Registers a measurement at static-initialisation time; returns a dummy for the macro.
int add(const std::string &name, Measure measure);

// Runs op repeatedly for about `seconds` and returns the number of runs per second.
double ops_per_second(const std::function<void()> &op, double seconds = 0.5);

// Throughput of op, which processes `bytes` bytes per run, in MiB/s.
inline double mib_per_second(const std::function<void()> &op, std::size_t bytes, double seconds = 0.5)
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
