// Rotations of 32- and 64-bit words.
#pragma once

#include <cstdint>

namespace vkc {

// Masking keeps both shifts below the word width: for n = 0 both become 0, and x | x is x.
inline uint32_t rotl32(uint32_t x, unsigned n)
{
    return (x << (n & 31)) | (x >> ((32 - n) & 31));
}

inline uint32_t rotr32(uint32_t x, unsigned n)
{
    return (x >> (n & 31)) | (x << ((32 - n) & 31));
}

inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> (n & 63)) | (x << ((64 - n) & 63));
}

}  // namespace vkc
