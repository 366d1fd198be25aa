/*
 * Computes HMAC over whichever hash record the caller passes. Init absorbs the inner padded key
 * and leaves the outer one in the context, update feeds the message to the running inner hash, and
 * final hashes the outer pad followed by the inner digest. The one-shot call runs these three in
 * order and can also report the key it really used.
 */
#include "hmac_core.h"

#include <cstring>

#include "vkcrypto/core.h"

namespace vkc {

namespace {

constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5C;

// Bytes beyond the key count as zero, so they become the pad constant itself.
void fill_pad(unsigned char *pad, uint32_t padLen, const unsigned char *key, uint32_t keyLen,
              unsigned char with)
{
    for (uint32_t i = 0; i < padLen; ++i)
        pad[i] = static_cast<unsigned char>((i < keyLen ? key[i] : 0) ^ with);
}

}  // namespace

int32_t hmac_init(psHmacContext_t *ctx, const Hash_kind &kind, const unsigned char *key, uint32_t keyLen)
{
    if (!psAssert(ctx != NULL && (key != NULL || keyLen == 0)))
        return PS_ARG_FAIL;
    unsigned char digest[kMaxDigestSize];
    if (keyLen > kind.block_size) {
        hash_once(kind, key, keyLen, digest);
        key = digest;
        keyLen = kind.digest_size;
    }
    fill_pad(ctx->pad, kind.block_size, key, keyLen, kInnerPad);
    kind.init(&ctx->u);
    kind.update(&ctx->u, ctx->pad, kind.block_size);
    // The inner pad has been absorbed by now, so its buffer can be reused; hmac_final expects to
    // find the outer pad here.
    fill_pad(ctx->pad, kind.block_size, key, keyLen, kOuterPad);
    // Comes after the last fill_pad, because key may point into digest.
    memset_s(digest, sizeof digest, 0, sizeof digest);
    return PS_SUCCESS;
}

void hmac_update(psHmacContext_t *ctx, const Hash_kind &kind, const unsigned char *data, uint32_t len)
{
    if (!psAssert(ctx != NULL))
        return;
    kind.update(&ctx->u, data, len);
}

int32_t hmac_final(psHmacContext_t *ctx, const Hash_kind &kind, unsigned char *out)
{
    if (!psAssert(ctx != NULL) || out == nullptr)
        return PS_ARG_FAIL;
    unsigned char inner[kMaxDigestSize];
    int32_t rc = kind.final(&ctx->u, inner);
    if (rc >= 0) {
        kind.init(&ctx->u);
        kind.update(&ctx->u, ctx->pad, kind.block_size);
        kind.update(&ctx->u, inner, kind.digest_size);
        rc = kind.final(&ctx->u, out);
    }
    // With the outer pad gone, the context needs a new hmac_init before it can produce another
    // MAC.
    memset_s(ctx->pad, sizeof ctx->pad, 0, sizeof ctx->pad);
    memset_s(inner, sizeof inner, 0, sizeof inner);
    return rc < 0 ? rc : static_cast<int32_t>(kind.digest_size);
}

int32_t hmac_once(const Hash_kind &kind, const unsigned char *key, uint32_t keyLen, const unsigned char *data,
                  uint32_t len, unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed)
{
    if (!psAssert(key != NULL || keyLen == 0) || out == nullptr)
        return PS_ARG_FAIL;
    unsigned char digest[kMaxDigestSize];
    // Hashing a long key here makes its digest available to keyBuf; the digest is no longer than a
    // block, so hmac_init does not hash it again.
    if (keyLen > kind.block_size) {
        hash_once(kind, key, keyLen, digest);
        if (keyBuf != nullptr)
            std::memcpy(keyBuf, digest, kind.digest_size);
        key = digest;
        keyLen = kind.digest_size;
    }
    if (keyLenUsed != nullptr)
        *keyLenUsed = keyLen;
    psHmacContext_t ctx;
    int32_t rc = hmac_init(&ctx, kind, key, keyLen);
    if (rc == PS_SUCCESS) {
        hmac_update(&ctx, kind, data, len);
        rc = hmac_final(&ctx, kind, out);
    }
    memset_s(&ctx, sizeof ctx, 0, sizeof ctx);
    memset_s(digest, sizeof digest, 0, sizeof digest);
    return rc;
}

}  // namespace vkc
