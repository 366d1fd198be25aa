// HMAC over any hash of the table; the public HMAC calls and PBKDF2 use it.
#pragma once

#include "hash_kind.h"
#include "vkcrypto/hmac.h"

namespace vkc {

// Digest size of the largest hash, the size of a pre-hashed key.
inline constexpr uint32_t kMaxDigestSize = SHA512_HASH_SIZE;

int32_t hmac_init(psHmacContext_t *ctx, const Hash_kind &kind, const unsigned char *key, uint32_t keyLen);
void hmac_update(psHmacContext_t *ctx, const Hash_kind &kind, const unsigned char *data, uint32_t len);
int32_t hmac_final(psHmacContext_t *ctx, const Hash_kind &kind, unsigned char *out);
int32_t hmac_once(const Hash_kind &kind, const unsigned char *key, uint32_t keyLen, const unsigned char *data,
                  uint32_t len, unsigned char *out, unsigned char *keyBuf, uint32_t *keyLenUsed);

}  // namespace vkc
