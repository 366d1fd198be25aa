// Explicit little- and big-endian loads and stores of 32- and 64-bit words.
#pragma once

#include <cstdint>

namespace vkc {

// Each byte is widened to uint32_t before the shift: as a plain int, a first byte of 0x80 or more
// would overflow at << 24. Reading byte by byte also works at any alignment. Bytes 12 34 56 78
// give 0x12345678.
inline uint32_t load32_be(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline uint32_t load32_le(const unsigned char *p)
{
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[0]);
}

inline uint64_t load64_be(const unsigned char *p)
{
    // The high half is widened first, since shifting a 32-bit value by 32 is undefined.
    return static_cast<uint64_t>(load32_be(p)) << 32 | load32_be(p + 4);
}

inline void store32_be(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline void store32_le(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void store64_be(unsigned char *p, uint64_t v)
{
    store32_be(p, static_cast<uint32_t>(v >> 32));
    store32_be(p + 4, static_cast<uint32_t>(v));
}

inline void store64_le(unsigned char *p, uint64_t v)
{
    // The low word goes first, so 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01.
    store32_le(p, static_cast<uint32_t>(v));
    store32_le(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint32_t rotl32(uint32_t x, unsigned n)
{
    // Masking keeps both shift counts below 32: n = 0 gives x | x, which is x, instead of an
    // undefined shift by 32.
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
