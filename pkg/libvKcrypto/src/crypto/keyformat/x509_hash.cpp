/*
 * Computes the digest that goes with a certificate signature algorithm. Both public functions look
 * the algorithm up in one table through find, so the length one reports and the hash the other
 * runs come from the same row.
 */
#include "crypto/keyformat/x509_hash.h"

#include "vkcrypto/digest.h"
#include "vkcrypto/errors.h"

#include "crypto/keyformat/oid.h"

namespace {

// One row: the algorithm id, its digest length and the three calls that run the hash. hashLen must
// match what final writes.
struct SignatureHash {
    int32_t sigAlgorithm;
    uint32_t hashLen;
    void (*init)(psDigestContext_t *);
    void (*update)(psDigestContext_t *, const unsigned char *, uint32_t);
    int32_t (*final)(psDigestContext_t *, unsigned char *);
};

constexpr SignatureHash kHashes[] = {
    {OID_SHA1_RSA_SIG, SHA1_HASH_SIZE, psSha1Init, psSha1Update, psSha1Final},
    {OID_SHA256_RSA_SIG, SHA256_HASH_SIZE, psSha256Init, psSha256Update, psSha256Final},
    {OID_SHA384_RSA_SIG, SHA384_HASH_SIZE, psSha384Init, psSha384Update, psSha384Final},
    {OID_SHA512_RSA_SIG, SHA512_HASH_SIZE, psSha512Init, psSha512Update, psSha512Final},
    {OID_SHA1_ECDSA_SIG, SHA1_HASH_SIZE, psSha1Init, psSha1Update, psSha1Final},
    {OID_SHA256_ECDSA_SIG, SHA256_HASH_SIZE, psSha256Init, psSha256Update, psSha256Final},
    {OID_SHA384_ECDSA_SIG, SHA384_HASH_SIZE, psSha384Init, psSha384Update, psSha384Final},
    {OID_SHA512_ECDSA_SIG, SHA512_HASH_SIZE, psSha512Init, psSha512Update, psSha512Final},
};

const SignatureHash *find(int32_t sigAlgorithm)
{
    for (const auto &entry : kHashes) {
        if (entry.sigAlgorithm == sigAlgorithm)
            return &entry;
    }
    // Null marks an unsupported algorithm; the callers turn it into length 0 or
    // PS_UNSUPPORTED_FAIL.
    return nullptr;
}

}  // namespace

uint32_t x509SignatureHashLen(int32_t sigAlgorithm)
{
    const SignatureHash *entry = find(sigAlgorithm);
    return entry == nullptr ? 0 : entry->hashLen;
}

int32_t x509SignatureHash(int32_t sigAlgorithm, const unsigned char *data, uint32_t len, unsigned char *out)
{
    const SignatureHash *entry = find(sigAlgorithm);
    if (entry == nullptr)
        return PS_UNSUPPORTED_FAIL;
    // The context lives for this call only, so data must be the complete input. The result of
    // final is passed on unchanged.
    psDigestContext_t ctx;
    entry->init(&ctx);
    entry->update(&ctx, data, len);
    return entry->final(&ctx, out);
}
