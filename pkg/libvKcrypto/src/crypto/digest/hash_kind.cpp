/*
 * Binds each digest's sizes and calls into one constant record, so that HMAC and PBKDF2 can run
 * over a hash without naming it. MD5 and SHA-1 are visible to other sources, while the SHA-2
 * records are reached through a lookup by digest size.
 */
#include "hash_kind.h"

#include "vkcrypto/core.h"

namespace vkc {

const Hash_kind kMd5 = {MD5_BLOCK_SIZE, MD5_HASH_SIZE, psMd5Init, psMd5Update, psMd5Final};
const Hash_kind kSha1 = {SHA1_BLOCK_SIZE, SHA1_HASH_SIZE, psSha1Init, psSha1Update, psSha1Final};

namespace {
// SHA-224 shares the block size of SHA-256, and SHA-384 that of SHA-512; HMAC pads its key to this
// size, not to the digest size.
const Hash_kind kSha224 = {SHA256_BLOCK_SIZE, SHA224_HASH_SIZE, psSha224Init, psSha224Update, psSha224Final};
const Hash_kind kSha256 = {SHA256_BLOCK_SIZE, SHA256_HASH_SIZE, psSha256Init, psSha256Update, psSha256Final};
const Hash_kind kSha384 = {SHA512_BLOCK_SIZE, SHA384_HASH_SIZE, psSha384Init, psSha384Update, psSha384Final};
const Hash_kind kSha512 = {SHA512_BLOCK_SIZE, SHA512_HASH_SIZE, psSha512Init, psSha512Update, psSha512Final};
}  // namespace

const Hash_kind *sha2_kind(uint32_t hashSize)
{
    switch (hashSize) {
    case SHA224_HASH_SIZE:
        return &kSha224;
    case SHA256_HASH_SIZE:
        return &kSha256;
    case SHA384_HASH_SIZE:
        return &kSha384;
    case SHA512_HASH_SIZE:
        return &kSha512;
    default:
        return nullptr;
    }
}

void hash_once(const Hash_kind &kind, const unsigned char *data, uint32_t len, unsigned char *out)
{
    psDigestContext_t ctx;
    kind.init(&ctx);
    kind.update(&ctx, data, len);
    kind.final(&ctx, out);
}

}  // namespace vkc
