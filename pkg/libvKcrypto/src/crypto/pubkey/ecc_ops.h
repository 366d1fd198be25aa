// EC steps shared by key generation, key parsing, ECDH and ECDSA.
#pragma once

#include <cstdint>

#include "vkcrypto/ecc.h"

namespace pubkey_detail {

// The curve's order n into a new record. 0, -8.
int32_t ecc_read_order(const psEccCurve_t *curve, pstm_t *n);

// True when 1 <= k <= n - 1 for the curve's order n. k may be secret: only
// the verdict is declared public.
bool ecc_scalar_in_range(const psEccCurve_t *curve, const pstm_t *k);
// True when key is a private key on a curve with its k in range.
bool ecc_is_valid_private(const psEccKey_t *key);

// out = k * P (affine, z = 1) for 1 <= k <= n - 1 and P the generator, or P the
// validated point `base` when it is given; the result is public. 0; -6 k out
// of range; -9 base not a valid point of the curve or a result at infinity; -8.
int32_t ecc_mul_point(const psEccCurve_t *curve, const pstm_t *k, const psEccPoint *base, psEccPoint *out);
// The x coordinate of k * base, a secret, as exactly `size` big-endian bytes
// (size at least the curve size). Results as ecc_mul_point.
int32_t ecc_shared_x(const psEccCurve_t *curve, const pstm_t *k, const psEccPoint *base, unsigned char *out,
                     uint32_t size);

// True when the point's z is constructed and equal to 1.
bool ecc_is_affine(const psEccPoint *pt);

// Clears and frees the integers of a point (records never set are skipped).
void ecc_clear_point(psEccPoint *pt);

}  // namespace pubkey_detail
