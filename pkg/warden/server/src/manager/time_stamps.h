// A small timing log: stamps of the kernel's microsecond clock, printed to
// standard output when finished (each step only when verbose).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Time_stamps {
public:
    Time_stamps(const char *label, bool verbose) : label_(label), verbose_(verbose) {}
    void stamp();
    // Adds a last stamp and prints "<label>: stamp[<n>] spent <ms> ms" per
    // step (verbose only) and "<label>: total spent <ms> ms".
    void finish();

private:
    std::string label_;
    bool verbose_;
    std::vector<uint64_t> stamps_;
};
