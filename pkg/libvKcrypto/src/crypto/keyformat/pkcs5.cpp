// The MD5 key derivation of password-protected keys: 24 key bytes from
// MD5(password || salt) and MD5(that || password || salt).
#include "vkcrypto/core.h"
#include "vkcrypto/digest.h"
#include "vkcrypto/pkcs.h"

#include <cstring>

namespace {
constexpr uint32_t kSaltLen = 8;
constexpr uint32_t kKeyLen = 24;
}  // namespace

// Reads exactly 8 salt bytes and writes 24 bytes to key; only an iteration count of 1 is accepted.
int32_t pkcs5KeyFromPassword(const unsigned char *password, uint32_t passwordLen, const unsigned char *salt,
                             int32_t iter, unsigned char *key)
{
    if (!psAssert(iter == 1))
        return PS_ARG_FAIL;
    if ((password == nullptr && passwordLen != 0) || salt == nullptr || key == nullptr)
        return PS_ARG_FAIL;
    psDigestContext_t md;
    unsigned char digest[MD5_HASH_SIZE];
    psMd5Init(&md);
    psMd5Update(&md, password, passwordLen);
    psMd5Update(&md, salt, kSaltLen);
    // The first digest goes straight into key, where the second round reads it back as its leading
    // input.
    psMd5Final(&md, key);
    psMd5Init(&md);
    psMd5Update(&md, key, MD5_HASH_SIZE);
    psMd5Update(&md, password, passwordLen);
    psMd5Update(&md, salt, kSaltLen);
    psMd5Final(&md, digest);
    // 24 - 16 = 8 bytes of the second digest complete the key; the other 8 are dropped.
    std::memcpy(key + MD5_HASH_SIZE, digest, kKeyLen - MD5_HASH_SIZE);
    // The digest holds key bytes, and memset_s is not optimised away as a plain memset could be.
    memset_s(digest, sizeof digest, 0, sizeof digest);
    memset_s(&md, sizeof md, 0, sizeof md);
    return PS_SUCCESS;
}
