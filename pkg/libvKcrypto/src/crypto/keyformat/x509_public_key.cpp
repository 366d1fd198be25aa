/*
 * Reads the SubjectPublicKeyInfo of a certificate into a heap-allocated key body and releases that
 * body. x509ParsePublicKey reads the algorithm, allocates the body and passes the rest to
 * parseEcKey or parseRsaKey, which set the key type before they fill it. The type decides in
 * x509FreePublicKey how the body is freed, so the two must stay in step. After a failure the body
 * remains in the certificate, to be released with it.
 */
#include "crypto/keyformat/x509_public_key.h"

#include <cstdlib>
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/x509_fields.h"

namespace {

// 128 bytes is a 1024-bit modulus. This is the bar for parsing; verifying with an issuer key
// demands 256 bytes in x509_signature.cpp.
constexpr uint32_t min_rsa_modulus_bytes = 128;
constexpr int32_t min_curve_bytes = 24;

int32_t parseEcKey(void *pool, const unsigned char **pp, const unsigned char *end, uint32_t paramLen,
                   psX509Cert_t *cert)
{
    // The parameters name the curve, so an EC key without them cannot be used.
    if (paramLen == 0)
        return PS_PARSE_FAIL;
    psPubKey_t &key = cert->publicKey;
    key.type = PS_ECC;
    if (psEccParseSubjectKey(pool, pp, static_cast<uint32_t>(end - *pp), &key.key->ecc) != 0)
        return PS_PARSE_FAIL;
    const psEccCurve_t *curve = key.key->ecc.curve;
    if (curve == nullptr || curve->size < min_curve_bytes)
        return PS_PARSE_FAIL;
    // Counts both coordinates: a curve of size 32 gives a keysize of 64. For RSA, keysize is the
    // modulus length instead.
    key.keysize = 2 * static_cast<uint32_t>(curve->size);
    return PS_SUCCESS;
}

int32_t parseRsaKey(void *pool, const unsigned char **pp, const unsigned char *end, uint32_t paramLen,
                    psX509Cert_t *cert)
{
    if (!psAssert(paramLen == 0))
        return PS_PARSE_FAIL;
    const unsigned char *bits = nullptr;
    uint32_t bitsLen = 0;
    // A separate cursor reads the BIT STRING first, to learn where it ends, while *pp stays at its
    // start for getAsnRsaPubKey.
    const unsigned char *probe = *pp;
    if (x509ReadBitString(&probe, end, ASN_BIT_STRING, &bits, &bitsLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    psPubKey_t &key = cert->publicKey;
    key.type = PS_RSA;  // from here on the key's integers are released with the record
    const int32_t rc = getAsnRsaPubKey(pool, pp, static_cast<uint32_t>(end - *pp), &key.key->rsa);
    if (rc != PS_SUCCESS)
        return rc;
    // Both cursors must meet: if the key parser stopped elsewhere, the modulus and exponent did
    // not fill the BIT STRING exactly.
    if (*pp != probe || key.key->rsa.size < min_rsa_modulus_bytes)
        return PS_PARSE_FAIL;
    key.keysize = key.key->rsa.size;
    return PS_SUCCESS;
}

}  // namespace

int32_t x509ParsePublicKey(void *pool, const unsigned char **pp, uint32_t len, psX509Cert_t *cert)
{
    const unsigned char *p = *pp;
    const unsigned char *end = p + len;
    uint32_t spkiLen = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &spkiLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *spkiEnd = p + spkiLen;
    uint32_t paramLen = 0;
    if (readAlgorithmIdentifier(&p, spkiEnd, &cert->pubKeyAlgorithm, &paramLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    // Tested before the allocation, so an unsupported algorithm leaves no key body behind.
    if (cert->pubKeyAlgorithm != OID_RSA_KEY && cert->pubKeyAlgorithm != OID_EC_KEY)
        return PS_UNSUPPORTED_FAIL;
    cert->publicKey.pool = pool;
    // Zeroed so that a release after a half-finished parse does not meet stray pointers.
    cert->publicKey.key = static_cast<psPubKeyBody_t *>(std::calloc(1, sizeof(psPubKeyBody_t)));
    if (cert->publicKey.key == nullptr) {
        psError("Memory allocation error in psX509ParseCert\n");
        return PS_MEM_FAIL;
    }
    const int32_t rc = cert->pubKeyAlgorithm == OID_EC_KEY ? parseEcKey(pool, &p, spkiEnd, paramLen, cert)
                                                           : parseRsaKey(pool, &p, spkiEnd, paramLen, cert);
    if (rc != PS_SUCCESS)
        return rc;
    if (p != spkiEnd)
        return PS_PARSE_FAIL;
    *pp = p;
    return PS_SUCCESS;
}

void x509FreePublicKey(psPubKey_t *key)
{
    if (key->key != nullptr) {
        if (key->type == PS_RSA) {
            psRsaReleaseKey(&key->key->rsa);  // frees the body as well
        } else if (key->type == PS_ECC) {
            psEccKey_t *ecc = &key->key->ecc;
            psEccFreeKey(&ecc);  // frees the body as well
        } else {
            // Reached when the body was allocated but parsing stopped before a type was set; it
            // then holds no numbers of its own.
            std::free(key->key);
        }
    }
    std::memset(key, 0, sizeof *key);
}
