// 3DES in CBC mode with its own context, for the encrypted private-key reader.
// The CBC chaining itself (and the clearing of its working blocks) is the CBC mode's.
#include "vkcrypto/errors.h"
#include "vkcrypto/modes.h"
#include "vkcrypto/symmetric.h"

#include <cstdint>
#include <cstring>

namespace {

// Encrypts or decrypts whole 8-byte blocks under an expanded 24-byte key, with the chaining value
// kept in the context. Initialisation must succeed first, since it fills the key schedule, block
// length and iv that later calls read. The block mode updates iv in place, so a long message may
// be split over several calls without passing it again.
constexpr uint32_t kBlock = PS_DES_BLOCK_SIZE;

int check(const psDes3CbcContext *ctx, const uint8_t *in, const uint8_t *out, uint32_t len)
{
    // Lengths above INT32_MAX are refused because the callers return len as an int; a length of 0
    // passes and gives 0.
    if (ctx == nullptr || in == nullptr || out == nullptr || len % kBlock != 0 || len > INT32_MAX)
        return PS_ARG_FAIL;
    if (ctx->block_len > kBlock)
        return PS_LIMIT_FAIL;
    return 0;
}

}  // namespace

int psDes3CbcInit(psDes3CbcContext *ctx, const uint8_t iv[8], const uint8_t *key, uint32_t key_len)
{
    if (ctx == nullptr || iv == nullptr || key == nullptr || key_len != 24)
        return PS_ARG_FAIL;
    std::memset(ctx, 0, sizeof *ctx);
    const int rc = psDes3KeyExpand(key, key_len, &ctx->sched);
    if (rc != 0)
        return rc;
    ctx->block_len = kBlock;
    std::memcpy(ctx->iv, iv, kBlock);
    return 0;
}

int psDes3CbcEncrypt(psDes3CbcContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    const int rc = check(ctx, in, out, len);
    if (rc != 0)
        return rc;
    psCbcEncrypt64(in, out, len, &ctx->sched, ctx->iv, psDes3BlockEncrypt);
    return static_cast<int>(len);
}

int psDes3CbcDecrypt(psDes3CbcContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    const int rc = check(ctx, in, out, len);
    if (rc != 0)
        return rc;
    psCbcDecrypt64(in, out, len, &ctx->sched, ctx->iv, psDes3BlockDecrypt);
    return static_cast<int>(len);
}
