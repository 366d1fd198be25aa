#include "bench.h"

#include "../test/os_random_monitor.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace vkbench {

static std::vector<std::pair<std::string, Measure>> &registry()
{
    static std::vector<std::pair<std::string, Measure>> entries;
    return entries;
}

int add(const std::string &name, Measure measure)
{
    registry().emplace_back(name, std::move(measure));
    return 0;
}

double ops_per_second(const std::function<void()> &op, double seconds)
{
    using clock = std::chrono::steady_clock;
    op();  // warm up caches and lazy set-up
    long runs = 0;
    auto start = clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        op();
        ++runs;
        elapsed = clock::now() - start;
    } while (elapsed.count() < seconds);
    return static_cast<double>(runs) / elapsed.count();
}

}  // namespace vkbench

// bench_crypto [name-substring]: runs every measurement whose name contains the filter.
int main(int argc, char **argv)
{
    const char *filter = argc > 1 ? argv[1] : "";
    // The library's generators, AES masks included, are seeded through the monitor.
    vktest::Os_random_monitor monitor;
    plat::set_local_kernel(&monitor);
    for (auto &[name, measure] : vkbench::registry()) {
        if (std::strstr(name.c_str(), filter) == nullptr)
            continue;
        std::printf("%s %.3f\n", name.c_str(), measure());
        std::fflush(stdout);
    }
    plat::set_local_kernel(nullptr);
    return 0;
}
