// The kernel's masked-log field transform, keyed by the log key that the key
// server hands over. Without a key the transform is refused, so no field is
// ever shown unmasked.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/kernel.h"

namespace board {

// out = in XOR a keystream of HMAC-SHA256(key, "log-mask" | len | block)
// blocks; applying it twice gives in back. out.size() == in.size().
void log_mask_bytes(std::span<const uint8_t> key, std::span<const uint8_t> in, std::span<uint8_t> out);

class Log_mask {
public:
    static constexpr size_t min_key = 16;
    static constexpr size_t max_key = 64;

    ~Log_mask();
    // -22 for a key of a bad length.
    plat::Kernel_reply set_key(std::span<const uint8_t> key);
    // -38 before a key was handed over.
    plat::Kernel_reply transform(std::span<const uint8_t> in, std::span<uint8_t> out) const;
    bool has_key() const;

private:
    mutable std::mutex lock_;
    std::vector<uint8_t> key_;
};

}  // namespace board
