// The digests of the provider's digest and HMAC ids, in id order: MD5, SHA-1,
// SHA-224, SHA-256, SHA-384, SHA-512, SM3.
#pragma once

#include <cstdint>

#include "vkcrypto/digest.h"

namespace vkc::provider {

struct Digest_kind {
    uint32_t size;
    uint32_t block;
    void (*init)(psDigestContext_t *ctx);
    void (*update)(psDigestContext_t *ctx, const unsigned char *data, uint32_t len);
    int32_t (*final)(psDigestContext_t *ctx, unsigned char *out);
};

inline constexpr uint32_t kDigestKinds = 7;

// The digest at position index (0 MD5 ... 6 SM3); index below kDigestKinds.
const Digest_kind &digest_kind(uint32_t index);

}  // namespace vkc::provider
