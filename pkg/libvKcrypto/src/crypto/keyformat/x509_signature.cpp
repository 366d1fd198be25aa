/*
 * Checks one certificate's signature against the public key of another. x509VerifySignature
 * chooses RSA or ECDSA by the signature algorithm of sc, and both paths compare with sc->sigHash,
 * which must already have been computed when sc was parsed. The RSA path recovers a DigestInfo and
 * leaves the comparison to checkRsaDigestInfo; the ECDSA path takes its verdict from
 * psEccVerifyHash.
 */
#include "crypto/keyformat/x509_signature.h"

#include <cstring>
#include <memory>
#include <new>

#include "vkcrypto/core.h"

#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/x509_hash.h"
#include "crypto/pubkey/rsa_digest_info.h"

namespace {

// Issuer keys below 2048 bits are not trusted for a chain.
constexpr uint32_t min_issuer_rsa_bytes = 256;

int32_t verifyRsaSignature(void *pool, const psX509Cert_t *sc, const psX509Cert_t *ic)
{
    // The algorithm comes from sc but the key from ic, so they may disagree. The key is a
    // union-like body chosen by type and must not be read as RSA otherwise.
    if (ic->publicKey.type != PS_RSA || ic->publicKey.key == nullptr)
        return PS_UNSUPPORTED_FAIL;
    const psRsaKey_t *key = &ic->publicKey.key->rsa;
    if (key->size < min_issuer_rsa_bytes)
        return PS_UNSUPPORTED_FAIL;
    const uint32_t hashLen = x509SignatureHashLen(sc->sigAlgorithm);
    // The exact size the padding must leave over: for SHA-256 a 19-byte prefix and 32 hash bytes,
    // 51 in all.
    const uint32_t infoLen = rsaDigestInfoLength(hashLen);
    // The decryption works in place, so it runs on a copy of the signature.
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[sc->signatureLen]);
    if (copy == nullptr) {
        psError("Memory allocation error: psX509AuthenticateCert\n");
        return PS_MEM_FAIL;
    }
    std::memcpy(copy.get(), sc->signature, sc->signatureLen);
    unsigned char digestInfo[RSA_MAX_DIGEST_INFO_LEN];
    const int32_t len =
        psRsaPublicDecrypt(pool, key, copy.get(), sc->signatureLen, digestInfo, infoLen, nullptr);
    // Whatever the key refuses (a value not below N, bad padding) is one
    // outcome: the signature does not verify.
    if (len < 0)
        return len == PS_MEM_FAIL ? len : PS_FAILURE;
    return checkRsaDigestInfo(sc->sigHash, hashLen, digestInfo, static_cast<uint32_t>(len));
}

int32_t verifyEcdsaSignature(void *pool, const psX509Cert_t *sc, const psX509Cert_t *ic)
{
    if (ic->publicKey.type != PS_ECC || ic->publicKey.key == nullptr)
        return PS_UNSUPPORTED_FAIL;
    int32_t status = -1;
    const int32_t rc = psEccVerifyHash(pool, &ic->publicKey.key->ecc, sc->signature, sc->signatureLen,
                                       sc->sigHash, x509SignatureHashLen(sc->sigAlgorithm), &status);
    if (rc < 0)
        return rc;
    // The call succeeding only means the check ran; the verdict is in status. It starts at -1, so
    // a value that was never set cannot pass for a match.
    return rc == 0 && status == 1 ? PS_SUCCESS : PS_CERT_AUTH_FAIL_SIG;
}

}  // namespace

int32_t x509VerifySignature(void *pool, const psX509Cert_t *sc, const psX509Cert_t *ic)
{
    switch (sc->sigAlgorithm) {
    case OID_SHA256_RSA_SIG:
    case OID_SHA384_RSA_SIG:
    case OID_SHA512_RSA_SIG:
        return verifyRsaSignature(pool, sc, ic);
    case OID_SHA256_ECDSA_SIG:
    case OID_SHA384_ECDSA_SIG:
    case OID_SHA512_ECDSA_SIG:
        return verifyEcdsaSignature(pool, sc, ic);
    default:  // SHA-1 and unknown algorithms
        return PS_UNSUPPORTED_FAIL;
    }
}

// Builds the one valid encoding and compares bytes instead of parsing what was recovered, so no
// alternative encoding or extra data is accepted. The split at prefixLen only separates the error
// codes: a wrong structure or algorithm differs in the prefix, a wrong hash after it.
int32_t checkRsaDigestInfo(const unsigned char *expectedHash, uint32_t hashLen,
                           const unsigned char *digestInfo, uint32_t len)
{
    unsigned char expected[RSA_MAX_DIGEST_INFO_LEN];
    const int32_t expectedLen = rsaEncodeDigestInfo(expectedHash, hashLen, expected);
    if (expectedLen < 0)
        return expectedLen;
    const uint32_t prefixLen = static_cast<uint32_t>(expectedLen) - hashLen;
    // The length is compared first, so that neither memcmp reads past the recovered bytes.
    if (len != static_cast<uint32_t>(expectedLen) || std::memcmp(digestInfo, expected, prefixLen) != 0)
        return PS_PARSE_FAIL;
    if (std::memcmp(digestInfo + prefixLen, expected + prefixLen, hashLen) != 0)
        return PS_X509_DIGEST_MISMATCH;
    return PS_SUCCESS;
}
