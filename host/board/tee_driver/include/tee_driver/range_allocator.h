// Pieces of a range handed out first fit: the driver's regions of the shared
// pool, and the client's blocks of its staging area.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace tee_driver {

class Range_allocator {
public:
    // [0, size) in pieces that start at multiples of align (a power of two).
    Range_allocator(uint64_t size, uint64_t align) : size_(size), align_(align) {}

    // The offset of a free piece of n bytes (at least one), or none.
    std::optional<uint64_t> take(uint64_t n)
    {
        n = n == 0 ? align_ : n;
        if (n > size_)
            return std::nullopt;
        std::lock_guard g(lock_);
        uint64_t at = 0;
        for (const auto &[offset, length] : taken_) {
            if (offset - at >= n)
                break;
            at = round_up(offset + length);
        }
        if (at > size_ || n > size_ - at)
            return std::nullopt;
        taken_.emplace(at, n);
        return at;
    }

    // Gives back the piece that starts at offset.
    void give_back(uint64_t offset)
    {
        std::lock_guard g(lock_);
        taken_.erase(offset);
    }

private:
    uint64_t round_up(uint64_t v) const { return (v + align_ - 1) & ~(align_ - 1); }

    const uint64_t size_;
    const uint64_t align_;
    std::mutex lock_;
    std::map<uint64_t, uint64_t> taken_;  // offset -> length
};

}  // namespace tee_driver
