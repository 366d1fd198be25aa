// Little-endian load/store helpers for wire formats.
#pragma once

#include <cstdint>

namespace plat::detail {

inline uint32_t load_le32(const uint8_t *p)
{
    // Each byte is widened before its shift: a bare uint8_t promotes to signed int, which cannot
    // hold 0x80 << 24. Bytes 78 56 34 12 give 0x12345678.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t load_le64(const uint8_t *p)
{
    return load_le32(p) | uint64_t{load_le32(p + 4)} << 32;
}
inline void store_le32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void store_le64(uint8_t *p, uint64_t v)
{
    store_le32(p, static_cast<uint32_t>(v));
    // The high half goes to p + 4, where load_le64 looks for it.
    store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace plat::detail
