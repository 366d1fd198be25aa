// Numbers of a fixed width in limbs: their passage to and from records and
// big-endian byte strings, and their comparisons as masks, all without a
// branch or an index that depends on the values. The width always comes from
// something public (a modulus, a curve, a buffer length, or the digit count
// of a record: records are clamped, so the digit count of a number held in a
// record is the one property of it that is public by design).
#pragma once

#include <cstdint>

#include "montgomery.h"
#include "vkcrypto/pstm.h"

namespace pstm_detail {

// Limbs that hold a's digits (0 for zero).
inline int limbs_of(const pstm_t *a)
{
    return limbs_for_digits<Limb>(a->used);
}

// out = the low n limbs of |a|.
void load_limbs(const pstm_t *a, Limb *out, int n);

// out = the big-endian value of len bytes, in n limbs (bytes beyond the n
// limbs are ignored; the caller makes them fit).
void bytes_to_limbs(const unsigned char *in, uint32_t len, Limb *out, int n);
// The value of n limbs as exactly len big-endian bytes (zeros in front; limbs
// beyond len bytes must be zero).
void limbs_to_bytes(const Limb *a, int n, unsigned char *out, uint32_t len);
// Bytes of the value of n limbs without leading zeros (0 for zero), declared
// public: for outputs whose length the caller receives.
uint32_t public_byte_length(const Limb *a, int n);

// c = the value of n limbs, non-negative. store_public declares the value
// public first; store_secret declares only the digit count it gets. 0, -8, -9.
int32_t store_public(Limb *a, int n, pstm_t *c);
int32_t store_secret(const Limb *a, int n, pstm_t *c);
// Clamps a record whose first `digits` digits hold a value (the rest zero):
// used is found by a scan of all of them and declared public.
void settle_used(pstm_t *a, int32_t digits);

// All ones when the condition holds, else zero.
Limb less_mask(const Limb *a, const Limb *b, int n);
Limb zero_mask(const Limb *a, int n);
Limb equal_mask(const Limb *a, const Limb *b, int n);
// 0 < v < bound: a scalar, nonce or exponent drawn within its range.
Limb in_open_range_mask(const Limb *v, const Limb *bound, int n);

}  // namespace pstm_detail
