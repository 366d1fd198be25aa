// The library's AES-CTR calls: one keyed context, then any number of
// (set parameters, encrypt) pairs at any stream position.
#include "crypto/symmetric/modes/block_ops.h"
#include "vkcrypto/errors.h"
#include "vkcrypto/modes.h"

#include <cstring>

int psAesInitCTR(psAesCtrContext *ctx, const uint8_t *key, uint32_t key_len, const uint8_t iv[16])
{
    if (ctx == nullptr || key == nullptr || iv == nullptr)
        return PS_ARG_FAIL;
    std::memset(ctx->keystream, 0, sizeof ctx->keystream);
    const int rc = psMaskedAesSetupKey(&ctx->aes, 1, key, key_len);
    if (rc != 0)
        return rc;
    std::memcpy(ctx->counter, iv, sizeof ctx->counter);
    ctx->position = 0;
    return 0;
}

// A context whose keying failed has no rounds and is refused.
int psAesSetParamsCTR(psAesCtrContext *ctx, uint32_t offset, const uint8_t counter[16])
{
    if (ctx->aes.nr == 0 || offset >= PS_AES_BLOCK_SIZE)
        return PS_FAILURE;
    std::memcpy(ctx->counter, counter, sizeof ctx->counter);
    if (offset != 0) {
        psMaskedAesEncryptBlock(&ctx->aes, ctx->counter, ctx->keystream);
        vkc::modes::increment_be(ctx->counter, sizeof ctx->counter);
    }
    ctx->position = offset;
    return 0;
}

int psAesEncryptCTR(psAesCtrContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    if (ctx->aes.nr == 0)
        return PS_FAILURE;
    return psCtrCrypt(in, out, len, &ctx->aes, ctx->counter, ctx->keystream, &ctx->position,
                      psMaskedAesBlockEncrypt);
}
