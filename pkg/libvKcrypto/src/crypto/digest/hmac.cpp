// The HMAC calls of each hash, on the shared HMAC core.
#include "vkcrypto/hmac.h"

#include "hmac_core.h"

using vkc::kMd5;
using vkc::kSha1;

// The context does not record which hash it was set up for, because the core is handed the hash
// again on each call. Init, Update and Final must therefore come from the same family.
int32_t psHmacMd5Init(psHmacContext_t *ctx, const unsigned char *key, uint32_t keyLen)
{
    return vkc::hmac_init(ctx, kMd5, key, keyLen);
}

void psHmacMd5Update(psHmacContext_t *ctx, const unsigned char *data, uint32_t len)
{
    vkc::hmac_update(ctx, kMd5, data, len);
}

// Success returns the digest size, 16 here, and not PS_SUCCESS; errors are negative.
int32_t psHmacMd5Final(psHmacContext_t *ctx, unsigned char *out)
{
    return vkc::hmac_final(ctx, kMd5, out);
}

int32_t psHmacSha1Init(psHmacContext_t *ctx, const unsigned char *key, uint32_t keyLen)
{
    return vkc::hmac_init(ctx, kSha1, key, keyLen);
}

void psHmacSha1Update(psHmacContext_t *ctx, const unsigned char *data, uint32_t len)
{
    vkc::hmac_update(ctx, kSha1, data, len);
}

int32_t psHmacSha1Final(psHmacContext_t *ctx, unsigned char *out)
{
    return vkc::hmac_final(ctx, kSha1, out);
}

// The same hashSize must be passed to Init, Update and Final, since each looks the hash up afresh.
// An unknown size gives PS_ARG_FAIL before ctx is touched.
int32_t psHmacSha2Init(psHmacContext_t *ctx, const unsigned char *key, uint32_t keyLen, uint32_t hashSize)
{
    const vkc::Hash_kind *kind = vkc::sha2_kind(hashSize);
    return kind ? vkc::hmac_init(ctx, *kind, key, keyLen) : PS_ARG_FAIL;
}

int32_t psHmacSha2Update(psHmacContext_t *ctx, const unsigned char *data, uint32_t len, uint32_t hashSize)
{
    const vkc::Hash_kind *kind = vkc::sha2_kind(hashSize);
    if (kind == nullptr)
        return PS_ARG_FAIL;
    vkc::hmac_update(ctx, *kind, data, len);
    return PS_SUCCESS;
}

int32_t psHmacSha2Final(psHmacContext_t *ctx, unsigned char *out, uint32_t hashSize)
{
    const vkc::Hash_kind *kind = vkc::sha2_kind(hashSize);
    return kind ? vkc::hmac_final(ctx, *kind, out) : PS_ARG_FAIL;
}

// keyBuf is written only when the key is longer than a block: a 100-byte key leaves its 16-byte
// MD5 digest there and sets *keyLenUsed to 16.
int32_t psHmacMd5(const unsigned char *key, uint32_t keyLen, const unsigned char *data, uint32_t len,
                  unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed)
{
    return vkc::hmac_once(kMd5, key, keyLen, data, len, out, keyBuf, keyLenUsed);
}

int32_t psHmacSha1(const unsigned char *key, uint32_t keyLen, const unsigned char *data, uint32_t len,
                   unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed)
{
    return vkc::hmac_once(kSha1, key, keyLen, data, len, out, keyBuf, keyLenUsed);
}

// The block size decides whether the key is hashed first: a 100-byte key is hashed for SHA-256,
// with 64-byte blocks, but used as it is for SHA-384, with 128-byte blocks.
int32_t psHmacSha2(const unsigned char *key, uint32_t keyLen, const unsigned char *data, uint32_t len,
                   unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed, uint32_t hashSize)
{
    const vkc::Hash_kind *kind = vkc::sha2_kind(hashSize);
    return kind ? vkc::hmac_once(*kind, key, keyLen, data, len, out, keyBuf, keyLenUsed) : PS_ARG_FAIL;
}
