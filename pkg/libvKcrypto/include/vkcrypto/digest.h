// Message digests: MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512 and SM3.
// Each has init, update and final on a caller-owned context; a context is
// spent after its final and must be initialised again before reuse.
#pragma once

#include <cstdint>

#include "vkcrypto/errors.h"

inline constexpr uint32_t MD5_HASH_SIZE = 16;
inline constexpr uint32_t SHA1_HASH_SIZE = 20;
inline constexpr uint32_t SHA224_HASH_SIZE = 28;
inline constexpr uint32_t SHA256_HASH_SIZE = 32;
inline constexpr uint32_t SHA384_HASH_SIZE = 48;
inline constexpr uint32_t SHA512_HASH_SIZE = 64;
inline constexpr uint32_t SM3_HASH_SIZE = 32;

inline constexpr uint32_t MD5_BLOCK_SIZE = 64;
inline constexpr uint32_t SHA1_BLOCK_SIZE = 64;
inline constexpr uint32_t SHA256_BLOCK_SIZE = 64;
inline constexpr uint32_t SHA512_BLOCK_SIZE = 128;
inline constexpr uint32_t SM3_BLOCK_SIZE = 64;

struct psMd5_t {
    uint64_t length;  // message length in bits
    uint32_t state[4];
    uint32_t curlen;  // bytes in the block buffer
    unsigned char buf[MD5_BLOCK_SIZE];
};

struct psSha1_t {
    uint64_t length;
    uint32_t state[5];
    uint32_t curlen;
    unsigned char buf[SHA1_BLOCK_SIZE];
};

// SHA-224 and SHA-256.
struct psSha256_t {
    uint64_t length;
    uint32_t state[8];
    uint32_t curlen;
    unsigned char buf[SHA256_BLOCK_SIZE];
};

// SHA-384 and SHA-512.
struct psSha512_t {
    uint64_t length;
    uint64_t state[8];
    uint32_t curlen;
    unsigned char buf[SHA512_BLOCK_SIZE];
};

struct psSm3_t {
    uint32_t countLow;   // message length in bytes, low word (buffered bytes = countLow % 64)
    uint32_t countHigh;  // high word
    uint32_t state[8];
    unsigned char buf[SM3_BLOCK_SIZE];
};

// Any context can hold any algorithm.
union psDigestContext_t {
    psMd5_t md5;
    psSha1_t sha1;
    psSha256_t sha256;
    psSha512_t sha512;
    psSm3_t sm3;
};

// Finals return the digest size, or -6 for a NULL output or a corrupted context
// (whose buffered count lies outside the block); the context is then unchanged.
void psMd5Init(psDigestContext_t *ctx);
void psMd5Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psMd5Final(psDigestContext_t *ctx, unsigned char *out);

void psSha1Init(psDigestContext_t *ctx);
void psSha1Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psSha1Final(psDigestContext_t *ctx, unsigned char *out);

void psSha224Init(psDigestContext_t *ctx);
void psSha224Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psSha224Final(psDigestContext_t *ctx, unsigned char *out);

void psSha256Init(psDigestContext_t *ctx);
void psSha256Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psSha256Final(psDigestContext_t *ctx, unsigned char *out);

void psSha384Init(psDigestContext_t *ctx);
void psSha384Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psSha384Final(psDigestContext_t *ctx, unsigned char *out);

void psSha512Init(psDigestContext_t *ctx);
void psSha512Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
int32_t psSha512Final(psDigestContext_t *ctx, unsigned char *out);

// SM3: init 0 (-6 for a NULL context); update 0, or 1 with nothing done when
// len is 0 or negative; final 0 (-6 for a NULL output).
int32_t psSm3Init(psDigestContext_t *ctx);
int32_t psSm3Update(psDigestContext_t *ctx, const unsigned char *data, int32_t len);
int32_t psSm3Final(psDigestContext_t *ctx, unsigned char *out);
