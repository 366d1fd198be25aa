// PKCS#8 PrivateKeyInfo (RFC 5208) holding an RSA or EC private key.
#include <cstdlib>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/pkcs.h"
#include "vkcrypto/pubkey.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/pkcs8_decrypt.h"

namespace {

// Context tag [0], constructed: the optional attributes after the key.
constexpr unsigned char attributes_tag = 0xA0;

// The curve named by the EC algorithm parameters (an OBJECT IDENTIFIER).
int32_t readCurve(const unsigned char *p, uint32_t paramLen, const psEccCurve_t **curve)
{
    int32_t sum = 0;
    uint32_t rest = 0;
    if (readAsnOidSum(&p, paramLen, &sum, 0, &rest) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    // The lookup answers 0 when it knows the curve; an unknown one is reported as unsupported, not
    // as malformed.
    return psEccGetCurveByOid(sum, curve) == 0 ? PS_SUCCESS : PS_UNSUPPORTED_FAIL;
}

// The bytes after the structure: none, or block-cipher padding (each byte
// holds the number of padding bytes).
bool paddingOnly(const unsigned char *p, const unsigned char *end)
{
    // Fixed before the loop moves p. Three bytes left must be 03 03 03; with none left the loop
    // does not run and the answer is true. A remainder over 255 bytes can never match.
    const auto count = static_cast<uint32_t>(end - p);
    for (; p < end; ++p) {
        if (*p != count)
            return false;
    }
    return true;
}

// Walks version, algorithm, key and attributes in order with one cursor, and hands the inner key
// bytes to the RSA or EC parser.
int32_t parsePrivateKeyInfo(void *pool, const unsigned char *buf, uint32_t size, psPubKey_t **pubKey)
{
    const unsigned char *p = buf;
    const unsigned char *end = buf + size;
    uint32_t len = 0;
    int32_t version = -1;
    if (readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS)
        return PS_FAILURE;
    const unsigned char *seqEnd = p + len;
    // Only version 0 is read.
    if (readAsnSmallInt(&p, len, &version) != PS_SUCCESS || version != 0)
        return PS_FAILURE;
    int32_t algorithm = OID_UNKNOWN;
    uint32_t paramLen = 0;
    if (readAlgorithmIdentifier(&p, seqEnd, &algorithm, &paramLen) != PS_SUCCESS)
        return PS_FAILURE;
    // Stays null for RSA and is passed on only for EC keys.
    const psEccCurve_t *curve = nullptr;
    if (algorithm == OID_EC_KEY) {
        const int32_t rc = readCurve(p, paramLen, &curve);
        if (rc != PS_SUCCESS)
            return rc;
    } else if (algorithm != OID_RSA_KEY) {
        return PS_UNSUPPORTED_FAIL;
    } else if (paramLen != 0) {
        // An RSA identifier that reports parameter bytes is refused.
        return PS_FAILURE;
    }
    // The cursor was left at the start of the parameters, so they are skipped here for both
    // algorithms.
    p += paramLen;
    if (p >= seqEnd)
        return PS_PARSE_FAIL;
    if (readElement(&p, seqEnd, ASN_OCTET_STRING, &len) != PS_SUCCESS)
        return PS_FAILURE;
    const unsigned char *keyDer = p;
    // Moves past the key before it is parsed, so the checks below continue behind it.
    p += len;
    const int32_t rc = algorithm == OID_RSA_KEY
                           ? pkcs1ParsePrivBin(pool, keyDer, len, pubKey)
                           : psEccParsePrivKeyWithCurve(pool, keyDer, len, pubKey, curve);
    // The key parsers' own codes are folded into PS_FAILURE, except for lack of memory.
    if (rc != PS_SUCCESS)
        return rc == PS_MEM_FAIL ? rc : PS_FAILURE;

    // Attributes are stepped over without being looked at.
    if (nextTagIs(p, seqEnd, attributes_tag) && readElement(&p, seqEnd, attributes_tag, &len) == PS_SUCCESS)
        p += len;
    // The key already exists at this point, so a bad tail has to free it and reset the caller's
    // pointer.
    if (p != seqEnd || !paddingOnly(seqEnd, end)) {
        psFreePubKey(*pubKey);
        *pubKey = nullptr;
        return PS_FAILURE;
    }
    return PS_SUCCESS;
}

}  // namespace

int32_t pkcs8ParsePrivKey(void *pool, const unsigned char *buf, uint32_t size, const char *password,
                          psPubKey_t **pubKey)
{
    if (pubKey == nullptr)
        return PS_ARG_FAIL;
    *pubKey = nullptr;
    if (buf == nullptr)
        return PS_FAILURE;
    // Only a null password selects the unencrypted form; an empty string still goes through
    // decryption.
    if (password == nullptr)
        return parsePrivateKeyInfo(pool, buf, size, pubKey);
    // Decrypted into a private buffer that is cleared after parsing; the
    // caller's data is not touched.
    unsigned char *plain = nullptr;
    uint32_t plainLen = 0;
    int32_t rc = pkcs8Decrypt(buf, size, password, &plain, &plainLen);
    if (rc != PS_SUCCESS)
        return rc;
    // plainLen still counts the cipher's padding, which paddingOnly accepts behind the structure.
    rc = parsePrivateKeyInfo(pool, plain, plainLen, pubKey);
    // Runs whether or not parsing succeeded, and before the free, since the buffer holds the
    // private key in the clear.
    memset_s(plain, plainLen, 0, plainLen);
    std::free(plain);
    return rc;
}
