// Constant tables of the masked AES (read-only data of the library).
#pragma once

#include <array>
#include <cstdint>

namespace vkc::aes {

using ByteTable = std::array<uint8_t, 256>;
using MaskTable = std::array<uint8_t, 65536>;
using RoundTables = std::array<std::array<uint32_t, 256>, 4>;

extern const ByteTable S;   // S-box
extern const ByteTable Si;  // inverse S-box
extern const MaskTable T;   // T[x * 256 + m] = S[x] ^ S[x ^ m]
extern const MaskTable Ti;  // Ti[x * 256 + m] = Si[x] ^ Si[x ^ m]
// Round tables for little-endian state words: FT[r][x] is the MixColumns
// column of S[x] entering from row r, RT[r][x] the InvMixColumns column of Si[x].
extern const RoundTables FT;
extern const RoundTables RT;
extern const std::array<uint8_t, 10> RCON;

// S-box lookup through mask byte m; equals S[x] for every m.
inline uint8_t masked_sub(uint8_t x, uint8_t m)
{
    return static_cast<uint8_t>(S[x ^ m] ^ T[x * 256u + m]);
}

inline uint8_t masked_inv_sub(uint8_t x, uint8_t m)
{
    return static_cast<uint8_t>(Si[x ^ m] ^ Ti[x * 256u + m]);
}

}  // namespace vkc::aes
