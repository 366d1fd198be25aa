// A shared read-write mapping of a non-secure range of the device's RAM: the
// normal world's view of memory it shares with the secure side.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "board/nw_ram.h"

namespace board {

class Ram_mapping {
public:
    // Null when the range is not page-aligned, not all non-secure RAM, or
    // cannot be mapped.
    static std::unique_ptr<Ram_mapping> map(const Nw_ram &ram, uint64_t pa, uint64_t size);
    ~Ram_mapping();
    Ram_mapping(const Ram_mapping &) = delete;
    Ram_mapping &operator=(const Ram_mapping &) = delete;

    std::span<uint8_t> bytes() const { return bytes_; }

private:
    explicit Ram_mapping(std::span<uint8_t> bytes) : bytes_(bytes) {}
    std::span<uint8_t> bytes_;
};

}  // namespace board
