// Random integers of a bit length, as the DSA code draws them.
#pragma once

#include <cstdint>

namespace pubkey_detail {

// Bytes that hold `bits` bits.
inline uint32_t dsa_random_bytes(uint32_t bits)
{
    return (bits + 7) / 8;
}

// out = dsa_random_bytes(bits) big-endian bytes of a random integer of at most
// `bits` bits from the generator context rng (NULL: the global generator).
// 0 or the generator's code.
int32_t dsa_random_octets(uint32_t bits, void *rng, unsigned char *out);

}  // namespace pubkey_detail
