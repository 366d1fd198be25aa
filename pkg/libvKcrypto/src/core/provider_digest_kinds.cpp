/*
 * Holds one table of digest sizes and functions, so that callers can run a digest by its index
 * without knowing which it is. SM3 goes through small adapters that give it the table's
 * signatures.
 */
#include "core/provider_digest_kinds.h"

namespace vkc::provider {

namespace {

void sm3_init(psDigestContext_t *ctx)
{
    psSm3Init(ctx);
}

// SM3 takes signed lengths: longer data goes in pieces.
void sm3_update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len)
{
    // 2^30 fits a signed 32-bit length. For 2.5 GiB the loop passes two pieces of 1 GiB and one of
    // 0.5 GiB.
    constexpr uint32_t kPiece = 1u << 30;
    for (uint32_t done = 0; done < len;) {
        const uint32_t n = len - done < kPiece ? len - done : kPiece;
        psSm3Update(ctx, data + done, static_cast<int32_t>(n));
        done += n;
    }
}

int32_t sm3_final(psDigestContext_t *ctx, unsigned char *out)
{
    // Turns psSm3Final's 0 for success into the digest size, which vk_pf_cp_md_finish compares
    // with kind.size.
    return psSm3Final(ctx, out) == 0 ? static_cast<int32_t>(SM3_HASH_SIZE) : PS_ARG_FAIL;
}

const Digest_kind kKinds[kDigestKinds] = {
    {MD5_HASH_SIZE, MD5_BLOCK_SIZE, psMd5Init, psMd5Update, psMd5Final},
    {SHA1_HASH_SIZE, SHA1_BLOCK_SIZE, psSha1Init, psSha1Update, psSha1Final},
    {SHA224_HASH_SIZE, SHA256_BLOCK_SIZE, psSha224Init, psSha224Update, psSha224Final},
    {SHA256_HASH_SIZE, SHA256_BLOCK_SIZE, psSha256Init, psSha256Update, psSha256Final},
    {SHA384_HASH_SIZE, SHA512_BLOCK_SIZE, psSha384Init, psSha384Update, psSha384Final},
    {SHA512_HASH_SIZE, SHA512_BLOCK_SIZE, psSha512Init, psSha512Update, psSha512Final},
    {SM3_HASH_SIZE, SM3_BLOCK_SIZE, sm3_init, sm3_update, sm3_final},
};

}  // namespace

const Digest_kind &digest_kind(uint32_t index)
{
    return kKinds[index];
}

}  // namespace vkc::provider
