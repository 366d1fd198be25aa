#include "bench.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "../test/os_random_monitor.h"
#include "vkbench/rounds.h"

namespace vkbench {

namespace {

// Samples of each figure; the two figures of a pair take turns.
constexpr int rounds = 51;

std::vector<std::pair<std::string, Measure>> &registry()
{
    static std::vector<std::pair<std::string, Measure>> entries;
    return entries;
}

// Compared figures: (ours, theirs).
std::vector<std::pair<std::string, std::string>> &pairs()
{
    static std::vector<std::pair<std::string, std::string>> compared;
    return compared;
}

const Measure *find(const std::string &name)
{
    for (const auto &[n, measure] : registry()) {
        if (n == name)
            return &measure;
    }
    return nullptr;
}

// The figures measured together with `name`: its pair, or itself alone.
std::vector<std::string> group_of(const std::string &name)
{
    for (const auto &[ours, theirs] : pairs()) {
        if (ours == name || theirs == name)
            return {ours, theirs};
    }
    return {name};
}

}  // namespace

int add(const std::string &name, Measure measure)
{
    registry().emplace_back(name, std::move(measure));
    return 0;
}

int compare(const std::string &ours, const std::string &theirs)
{
    pairs().emplace_back(ours, theirs);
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

// Measures every figure whose name, or whose partner's name, contains the
// filter; a pair is printed together, ours first.
int run(const char *filter)
{
    std::set<std::string> printed;
    for (const auto &entry : registry()) {
        const std::vector<std::string> group = group_of(entry.first);
        bool wanted = false;
        std::vector<Sample> figures;
        for (const std::string &name : group) {
            const Measure *measure = find(name);
            if (measure == nullptr) {
                std::fprintf(stderr, "bench_crypto: %s is compared but not registered\n", name.c_str());
                return 1;
            }
            figures.push_back(*measure);
            wanted = wanted || std::strstr(name.c_str(), filter) != nullptr;
        }
        if (!wanted || printed.count(group.front()) != 0)
            continue;
        const std::vector<double> medians = alternating_medians(figures, rounds);
        for (size_t i = 0; i < group.size(); ++i) {
            std::printf("%s %.3f\n", group[i].c_str(), medians[i]);
            printed.insert(group[i]);
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace vkbench

// bench_crypto [name-substring]: measures every figure whose name contains the filter.
int main(int argc, char **argv)
{
    // The library's generators, AES masks included, are seeded through the monitor.
    vktest::Os_random_monitor monitor;
    plat::set_local_kernel(&monitor);
    const int rc = vkbench::run(argc > 1 ? argv[1] : "");
    plat::set_local_kernel(nullptr);
    return rc;
}
