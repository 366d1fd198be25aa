// A storage client of the tests' own in place of the storage client library:
// the same calls over a directory of the host, which answer as a hostile or
// failing storage when a test says so. A call runs whole or not at all, so a
// power cut falls between two calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace fake_storage {

struct Faults {
    // Reads and writes move at most this many bytes (and say so).
    std::optional<uint32_t> short_count;
    // Reads and writes say they moved this many bytes more than asked.
    uint32_t count_bonus = 0;
    // The next open answers the number of the descriptor opened last.
    bool repeat_descriptor = false;
    // Tell and size answer this instead of the truth.
    std::optional<int> position_answer;
    // After this many more calls the storage loses power: every later call
    // fails (error EIO) and changes nothing.
    std::optional<unsigned> power_after;
};

// A fresh, empty directory; no descriptors, no faults.
void reset();
const std::filesystem::path &dir();
Faults &faults();
// The power comes back; every descriptor is gone.
void reboot();
// Calls made since reset.
unsigned calls();

// Flags and mode of every open since reset, in order.
struct Open {
    int flags, mode;
};
const std::vector<Open> &opens();

// The storage client's file key.
std::array<uint8_t, 32> file_key();

}  // namespace fake_storage
