// PKCS#1 v1.5 encryption and signature blocks through the raw transform:
// type 1 blocks go with the private key, type 2 blocks with the public key.
#include "vkcrypto/rsa.h"

namespace {

// Builds the padded block in the first key->size bytes of out and transforms it in place. Returns
// key->size. For a 256-byte key the message can have at most 256 - 11 = 245 bytes, a limit that
// pkcs1PadBlock enforces. A null `in` is left to that function too, which accepts it for an empty
// message.
int32_t padAndTransform(void *pool, const psRsaKey_t *key, const unsigned char *in, uint32_t inlen,
                        unsigned char *out, uint32_t outlen, int32_t blockType, int32_t direction, void *data)
{
    if (key == nullptr || out == nullptr)
        return PS_ARG_FAIL;
    if (outlen < key->size)
        return PS_ARG_FAIL;
    int32_t rc = pkcs1PadBlock(in, inlen, out, key->size, blockType, data);
    if (rc < 0)
        return rc;
    uint32_t written = outlen;
    rc = psRsaTransform(pool, out, key->size, out, &written, key, direction);
    if (rc != PS_SUCCESS)
        return rc;
    // The result must fill the whole key size, since that is the length reported to the caller.
    if (written != key->size)
        return PS_FAILURE;
    return static_cast<int32_t>(key->size);
}

// Overwrites `in` with the recovered block, so a caller that still needs its input must pass a
// copy, as psRsaVerifyDigest does. Returns the message length, which can be 0, or an error.
int32_t transformAndUnpad(void *pool, const psRsaKey_t *key, unsigned char *in, uint32_t inlen,
                          unsigned char *out, uint32_t outlen, int32_t blockType, int32_t direction)
{
    if (key == nullptr || in == nullptr)
        return PS_ARG_FAIL;
    // The input is one whole block, leading zero bytes included; a shorter one is refused, not
    // padded.
    if (inlen != key->size)
        return PS_ARG_FAIL;
    uint32_t written = inlen;
    const int32_t rc = psRsaTransform(pool, in, inlen, in, &written, key, direction);
    if (rc != PS_SUCCESS)
        return rc;
    if (written != key->size)
        return PS_FAILURE;
    return pkcs1UnpadBlock(in, inlen, out, outlen, blockType);
}

}  // namespace

// The signing direction: its padding is constant, so equal inputs give equal blocks.
int32_t psRsaPrivateEncrypt(void *pool, const psRsaKey_t *key, const unsigned char *in, uint32_t inlen,
                            unsigned char *out, uint32_t outlen, void *data)
{
    return padAndTransform(pool, key, in, inlen, out, outlen, PKCS1_SIGNATURE_BLOCK, PS_RSA_PRIVATE, data);
}

// The padding is random here, so encrypting the same message twice gives different results.
int32_t psRsaPublicEncrypt(void *pool, const psRsaKey_t *key, const unsigned char *in, uint32_t inlen,
                           unsigned char *out, uint32_t outlen, void *data)
{
    return padAndTransform(pool, key, in, inlen, out, outlen, PKCS1_ENCRYPTION_BLOCK, PS_RSA_PUBLIC, data);
}

int32_t psRsaPrivateDecrypt(void *pool, const psRsaKey_t *key, unsigned char *in, uint32_t inlen,
                            unsigned char *out, uint32_t outlen, void *data)
{
    (void)data;
    return transformAndUnpad(pool, key, in, inlen, out, outlen, PKCS1_ENCRYPTION_BLOCK, PS_RSA_PRIVATE);
}

int32_t psRsaPublicDecrypt(void *pool, const psRsaKey_t *key, unsigned char *in, uint32_t inlen,
                           unsigned char *out, uint32_t outlen, void *data)
{
    (void)data;
    return transformAndUnpad(pool, key, in, inlen, out, outlen, PKCS1_SIGNATURE_BLOCK, PS_RSA_PUBLIC);
}
