// HMAC (RFC 2104) over MD5, SHA-1 and the SHA-2 family.
#pragma once

#include <cstdint>

#include "vkcrypto/digest.h"

inline constexpr uint32_t HMAC_PAD_SIZE = 128;

struct psHmacContext_t {
    unsigned char pad[HMAC_PAD_SIZE];  // outer pad (key ^ 0x5C) from init to final
    psDigestContext_t u;               // inner hash under way
};

// A key longer than the hash's block (64 bytes; 128 for SHA-384/512) is first
// replaced by its digest. Inits return 0, or -6 for a NULL context, a NULL key
// with a non-zero length, or a SHA-2 hash size other than 28, 32, 48 or 64.
// Finals return the digest size, or -6 for a NULL output or a refused size.
int32_t psHmacMd5Init(psHmacContext_t *ctx, const unsigned char *key, uint32_t keyLen);
void psHmacMd5Update(psHmacContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psHmacMd5Final(psHmacContext_t *ctx, unsigned char *out);

int32_t psHmacSha1Init(psHmacContext_t *ctx, const unsigned char *key, uint32_t keyLen);
void psHmacSha1Update(psHmacContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psHmacSha1Final(psHmacContext_t *ctx, unsigned char *out);

// hashSize selects the hash: 28 SHA-224, 32 SHA-256, 48 SHA-384, 64 SHA-512; the
// same size goes to the init, update and final of one computation.
int32_t psHmacSha2Init(psHmacContext_t *ctx, const unsigned char *key, uint32_t keyLen, uint32_t hashSize);
int32_t psHmacSha2Update(psHmacContext_t *ctx, const unsigned char *data, uint32_t len, uint32_t hashSize);
int32_t psHmacSha2Final(psHmacContext_t *ctx, unsigned char *out, uint32_t hashSize);

// One-shot HMAC. When the key is longer than the block, the MAC is computed with
// the key's digest, which is also copied into keyBuf (if not NULL); *keyLenUsed
// (if not NULL) receives the length of the key actually used. Returns the
// digest size, or -6 as above.
int32_t psHmacMd5(const unsigned char *key, uint32_t keyLen, const unsigned char *data, uint32_t len,
                  unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed);
int32_t psHmacSha1(const unsigned char *key, uint32_t keyLen, const unsigned char *data, uint32_t len,
                   unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed);
int32_t psHmacSha2(const unsigned char *key, uint32_t keyLen, const unsigned char *data, uint32_t len,
                   unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed, uint32_t hashSize);
