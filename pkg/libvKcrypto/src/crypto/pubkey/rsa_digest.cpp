// PKCS#1 v1.5 signatures over a DigestInfo (RFC 8017 section 8.2). The
// recovered block is checked by comparing it with the encoding it must be.
#include <cstring>
#include <memory>
#include <new>

#include "vkcrypto/core.h"
#include "vkcrypto/pubkey.h"
#include "vkcrypto/rsa.h"

#include "crypto/pubkey/rsa_digest_info.h"

namespace {

// The digests these calls take: SHA-1, SHA-256 and SHA-384.
bool supportedDigest(uint32_t hashLen)
{
    return hashLen == 20 || hashLen == 32 || hashLen == 48;
}

const psRsaKey_t *rsaKeyOf(const psPubKey_t *pubKey)
{
    if (pubKey == nullptr || pubKey->key == nullptr || !psAssert(pubKey->type == PS_RSA))
        return nullptr;
    return &pubKey->key->rsa;
}

}  // namespace

int32_t psRsaVerifyDigest(void *pool, const psPubKey_t *pubKey, const unsigned char *sig, uint32_t sigLen,
                          unsigned char *hash, uint32_t hashLen, void *data)
{
    if (!supportedDigest(hashLen) || sig == nullptr || hash == nullptr)
        return PS_FAILURE;
    const psRsaKey_t *key = rsaKeyOf(pubKey);
    if (key == nullptr)
        return PS_FAILURE;
    // The decryption works in place; the caller's signature stays as it is.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[sigLen + 1]);
    if (block == nullptr)
        return PS_MEM_FAIL;
    std::memcpy(block.get(), sig, sigLen);
    const uint32_t infoLen = rsaDigestInfoLength(hashLen);
    unsigned char info[RSA_MAX_DIGEST_INFO_LEN];
    const int32_t len = psRsaPublicDecrypt(pool, key, block.get(), sigLen, info, infoLen, data);
    if (len < 0)
        return len;
    // Encode-and-compare: the DigestInfo must be exactly the one for this
    // digest length, apart from the digest itself.
    if (static_cast<uint32_t>(len) != infoLen)
        return PS_FAILURE;
    unsigned char expected[RSA_MAX_DIGEST_INFO_LEN];
    rsaEncodeDigestInfo(info + infoLen - hashLen, hashLen, expected);
    if (std::memcmp(info, expected, infoLen) != 0)
        return PS_FAILURE;
    std::memcpy(hash, info + infoLen - hashLen, hashLen);
    return static_cast<int32_t>(hashLen);
}

int32_t psRsaSignDigest(void *pool, const psPubKey_t *pubKey, const unsigned char *hash, uint32_t hashLen,
                        unsigned char *out, uint32_t outlen, void *data)
{
    if (!supportedDigest(hashLen))
        return PS_UNSUPPORTED_FAIL;
    const psRsaKey_t *key = rsaKeyOf(pubKey);
    if (key == nullptr || hash == nullptr)
        return PS_ARG_FAIL;
    unsigned char info[RSA_MAX_DIGEST_INFO_LEN];
    const int32_t infoLen = rsaEncodeDigestInfo(hash, hashLen, info);
    return psRsaPrivateEncrypt(pool, key, info, static_cast<uint32_t>(infoLen), out, outlen, data);
}
