// Small block helpers shared by the cipher modes.
#pragma once

#include <cstdint>

namespace vkc::modes {

// out[i] = a[i] ^ b[i] for n bytes; out may be a or b.
inline void xor_bytes(uint8_t *out, const uint8_t *a, const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

// Adds one to the n-byte big-endian number at p, wrapping to zero after all 0xFF.
inline void increment_be(uint8_t *p, int n)
{
    for (int i = n - 1; i >= 0; --i)
        if (++p[i] != 0)
            break;
}

}  // namespace vkc::modes
