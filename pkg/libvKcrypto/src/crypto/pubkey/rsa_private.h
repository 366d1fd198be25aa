// The RSA private operation on integers.
#pragma once

#include <cstdint>

#include "vkcrypto/rsa.h"

// y = x^d mod N for 0 <= x < N. The input is blinded with a fresh random r
// (x * r^e, and the result times r^-1), so the exponentiation never sees x;
// the result is checked with the public exponent (y^e == x), so a faulty
// computation, for example in one half of the CRT form, never leaves.
// 0; -1 for a key without the parts it needs, a failed check or an arithmetic
// failure; -7 when the random source fails; -8 out of memory.
int32_t rsaPrivateOp(void *pool, const psRsaKey_t *key, const pstm_t *x, pstm_t *y);
