// The device's physical memory as the mapping services see it.
#pragma once

#include <cstdint>
#include <optional>

namespace outside {

// Where a physical range lives: a memory file and the offset in it.
struct Phys_window {
    int fd;
    uint64_t offset;
};

class Phys_memory {
public:
    virtual ~Phys_memory() = default;
    // [pa, pa + size) if it lies in RAM and, when non_secure, outside every
    // secure range.
    virtual std::optional<Phys_window> window(uint64_t pa, uint64_t size, bool non_secure) const = 0;
};

}  // namespace outside
