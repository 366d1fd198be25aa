// DSA (FIPS 186-4), computed with mbed TLS multi-precision integers and kept
// as the library's big integers.
//
// Signing nonces are derived per RFC 6979 from the key and the hash, hedged with
// fresh random input, so a weak generator cannot reveal the key. `rng` is a
// generator context for psRandomBytes; NULL selects the global generator.
#pragma once

#include <cstdint>

#include <mbedtls/bignum.h>

#include "vkcrypto/errors.h"
#include "vkcrypto/pstm.h"

struct psDsaParams {
    void *pool;
    pstm_t p;
    pstm_t q;
    pstm_t g;
};

inline constexpr int32_t PS_DSA_PUBLIC = 1;
inline constexpr int32_t PS_DSA_PRIVATE = 2;

struct psDsaKey {
    int32_t type;  // PS_DSA_PUBLIC or PS_DSA_PRIVATE
    pstm_t x;      // private
    pstm_t y;      // public
};

struct psDsaSignature {
    pstm_t r;
    pstm_t s;
};

// One-shot digest chosen by size: 28 SHA-224, 32 SHA-256, 48 SHA-384, 64
// SHA-512, any other size SHA-1 (20 bytes written). Returns 0.
int32_t psDsaHashBySize(const unsigned char *data, uint32_t len, unsigned char *out, uint32_t size);

// X = a random integer of at most `bits` bits. 0, -8, or the generator's code
// (X is then not set).
int32_t psDsaRandomBits(mbedtls_mpi *X, uint32_t bits, void *rng);

// New domain parameters with p of L bits and q of N bits (FIPS 186-4 A.1.1.2
// and A.2.1); (L, N) must be (1024, 160), (2048, 224), (2048, 256) or
// (3072, 256). 0; -6 another pair; -8; -1 any other failure.
int32_t psDsaGenParams(void *pool, psDsaParams *params, uint32_t L, uint32_t N, void *rng);

// A new key pair: x random in (0, q), y = g^x mod p. 0 or -1.
int32_t psDsaMakeKey(void *pool, psDsaKey *key, const psDsaParams *params, void *rng);

// Signs the leftmost bitlen(q) bits of the hash. 0; -6 not a private key with
// x in (0, q); -1 any other failure.
int32_t psDsaSign(void *pool, const psDsaKey *key, const psDsaParams *params, const unsigned char *hash,
                  uint32_t hashLen, psDsaSignature *sig, void *rng);

// 0 when the signature is valid, non-zero otherwise.
int32_t psDsaVerify(void *pool, const psDsaKey *key, const psDsaParams *params, const unsigned char *hash,
                    uint32_t hashLen, const psDsaSignature *sig);
