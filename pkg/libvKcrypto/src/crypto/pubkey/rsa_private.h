// The RSA private operation on integers.
#pragma once

#include <cstdint>

#include "vkcrypto/rsa.h"

// Writes y = x^d mod N for 0 <= x < N as exactly `size` big-endian bytes at
// out (size at least the modulus length). The input is blinded with a fresh
// random r (x r^e, and the result times r^-1) and the exponent with a random
// multiple of the group order, so the exponentiation never sees x nor the same
// exponent twice; it runs on the constant-time arithmetic, in fixed windows.
// The result is checked with the public exponent (y^e == x) before anything
// is written, so a faulty computation, for example in one half of the CRT
// form, never leaves. 0; -1 for a key without the parts it needs or a failed
// check; -7 when the random source fails; -8 out of memory.
int32_t rsa_private_op(void *pool, const psRsaKey_t *key, const pstm_t *x, unsigned char *out, uint32_t size);
