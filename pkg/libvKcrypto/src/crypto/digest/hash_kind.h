// The hashes that HMAC and PBKDF2 run over, as a table of their calls and sizes.
#pragma once

#include <cstdint>

#include "vkcrypto/digest.h"

namespace vkc {

struct Hash_kind {
    uint32_t block_size;
    uint32_t digest_size;
    void (*init)(psDigestContext_t *ctx);
    void (*update)(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
    int32_t (*final)(psDigestContext_t *ctx, unsigned char *out);
};

extern const Hash_kind kMd5;
extern const Hash_kind kSha1;

// The SHA-2 hash of a digest size (28, 32, 48, 64); NULL for any other size.
const Hash_kind *sha2_kind(uint32_t hashSize);

// Digest of the whole buffer; out holds digest_size bytes.
void hash_once(const Hash_kind &kind, const unsigned char *data, uint32_t len, unsigned char *out);

}  // namespace vkc
