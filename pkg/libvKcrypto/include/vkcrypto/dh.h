// Diffie-Hellman key agreement (PKCS #3) over the library's big integers.
//
// A peer's public value y is accepted only when 2 <= y <= p - 2, and a shared
// secret of 1 is refused. Private values lie in [2, q - 2] with the subgroup
// order q, else in [2, p - 2].
#pragma once

#include <cstdint>

#include "vkcrypto/errors.h"
#include "vkcrypto/pkcs.h"
#include "vkcrypto/pstm.h"

inline constexpr int32_t PS_DH_PUBLIC = 1;
inline constexpr int32_t PS_DH_PRIVATE = 2;

struct psDhKey_t {
    int32_t type;  // PS_DH_PUBLIC (only pub set) or PS_DH_PRIVATE
    int32_t size;  // bytes of the public value: of p for a generated key, of the input at import
    pstm_t priv;   // private exponent x
    pstm_t pub;    // public value y = g^x mod p
};

// pub = in (big-endian), size = len, type public. 0 or the reader's code.
int32_t psDhImportPubKey(void *pool, const unsigned char *in, uint32_t len, psDhKey_t *key);

// Writes pub big-endian at *out, left-padded with zeros to key->size bytes
// (the buffer must hold that many). 0; -6 without a key; -9 when pub needs more
// than key->size bytes.
int32_t psDhExportPubKey(void *pool, const psDhKey_t *key, unsigned char **out);

// p and g big-endian without leading zeros in two new buffers (free() them).
// 0; -6; -8 (nothing left allocated).
int32_t psDhExportParameters(void *pool, const psDhParams_t *params, uint32_t *pLen, unsigned char **pOut,
                             uint32_t *gLen, unsigned char **gOut);

// out = pub.pub ^ priv.priv mod p, big-endian without leading zeros; *outLen
// receives its length. 0; -6 priv not private; -9 *outLen too small (nothing
// written), the peer value outside [2, p - 2] or a secret of 1; the
// exponentiation's code (-6 for an even p).
int32_t psDhGenSharedSecret(void *pool, const psDhKey_t *priv, const psDhKey_t *pub, const unsigned char *p,
                            uint32_t pLen, unsigned char *out, uint32_t *outLen);

// A new key pair: x from draws of `size` bytes (of ceil(xBits / 8) bytes with
// exactly xBits bits when xBits is not 0), pub = g^x mod p. q may be NULL.
// The key's size becomes the byte length of p. 0; -6 without a key record or
// for xBits above 8 * size or above the bit length of the bound; -7 no x in
// range after 1000 draws; -8; the random generator's, a reader's or the
// exponentiation's code.
int32_t psDhMakeKeyEx(void *pool, uint32_t size, const unsigned char *p, uint32_t pLen,
                      const unsigned char *g, uint32_t gLen, const unsigned char *q, uint32_t qLen,
                      uint32_t xBits, psDhKey_t *key, void *userData);
// The same from integers, without q and bit length.
int32_t psDhMakeKey(void *pool, uint32_t size, const pstm_t *p, const pstm_t *g, psDhKey_t *key,
                    void *userData);
// Reads p and g and calls psDhMakeKey.
int32_t psDhMakeKeyBin(void *pool, uint32_t size, const unsigned char *p, uint32_t pLen,
                       const unsigned char *g, uint32_t gLen, psDhKey_t *key, void *userData);

// Clears priv (of a private key) and pub.
void psDhClearKey(psDhKey_t *key);
