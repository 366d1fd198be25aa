/*
 * Translates between the content bytes of known OIDs and their integer sums through one table, and
 * reads OID and AlgorithmIdentifier elements with readElement. An algorithm identifier passes
 * through readOid and then oidKnownSum, so a well-formed but unlisted OID still parses and is
 * reported as OID_UNKNOWN. The readers move the caller's cursor only on success.
 */
#include "crypto/keyformat/oid.h"

#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/errors.h"

#include "crypto/keyformat/der_element.h"

namespace {

// Only the first len bytes count; shorter OIDs leave the rest of the array zero. An OID longer
// than nine bytes would need a larger array.
struct KnownOid {
    int32_t sum;
    uint32_t len;
    unsigned char bytes[9];
};

// Each sum adds up the content bytes: for OID_EC_KEY, 42 + 134 + 72 + 206 + 61 + 2 + 1 = 518. Sums
// must stay distinct, because oidKnownBytes returns the first entry that matches.
constexpr KnownOid kKnown[] = {
    {OID_RSA_KEY, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01}},
    {OID_SHA1_RSA_SIG, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05}},
    {OID_SHA256_RSA_SIG, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b}},
    {OID_SHA384_RSA_SIG, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0c}},
    {OID_SHA512_RSA_SIG, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0d}},
    {OID_EC_KEY, 7, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01}},
    {OID_SHA1_ECDSA_SIG, 7, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x01}},
    {OID_SHA256_ECDSA_SIG, 8, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02}},
    {OID_SHA384_ECDSA_SIG, 8, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x03}},
    {OID_SHA512_ECDSA_SIG, 8, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x04}},
    {OID_PBES2, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d}},
    {OID_PBKDF2, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c}},
    {OID_DES_EDE3_CBC, 8, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07}},
    {OID_EKU_SERVER_AUTH, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01}},
    {OID_EKU_CLIENT_AUTH, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02}},
    {OID_EKU_CODE_SIGNING, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03}},
    {OID_EKU_EMAIL_PROTECTION, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x04}},
    {OID_EKU_TIME_STAMPING, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08}},
    {OID_EKU_OCSP_SIGNING, 8, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x09}},
};

}  // namespace

int32_t oidKnownSum(const unsigned char *oid, uint32_t oidLen)
{
    for (const auto &known : kKnown) {
        // Comparing lengths first keeps memcmp within both buffers and stops a mere prefix from
        // matching.
        if (known.len == oidLen && std::memcmp(known.bytes, oid, oidLen) == 0)
            return known.sum;
    }
    return OID_UNKNOWN;
}

bool oidKnownBytes(int32_t sum, const unsigned char **oid, uint32_t *oidLen)
{
    for (const auto &known : kKnown) {
        // The pointer handed out leads into the static table, so callers must not free it.
        // OID_UNKNOWN matches no entry and ends in false, with the outputs untouched.
        if (known.sum == sum) {
            *oid = known.bytes;
            *oidLen = known.len;
            return true;
        }
    }
    return false;
}

int32_t readOid(const unsigned char **pp, const unsigned char *end, const unsigned char **oid,
                uint32_t *oidLen)
{
    const unsigned char *p = *pp;
    uint32_t len = 0;
    // An OID without content is refused. On success *oid points into the input, so it is valid
    // only as long as that buffer.
    if (readElement(&p, end, ASN_OID, &len) != PS_SUCCESS || len == 0)
        return PS_PARSE_FAIL;
    *oid = p;
    *oidLen = len;
    *pp = p + len;
    return PS_SUCCESS;
}

int32_t readAlgorithmIdentifier(const unsigned char **pp, const unsigned char *end, int32_t *oidSum,
                                uint32_t *paramLen)
{
    const unsigned char *p = *pp;
    uint32_t seqLen = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &seqLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *seqEnd = p + seqLen;
    const unsigned char *oid = nullptr;
    uint32_t oidLen = 0;
    if (readOid(&p, seqEnd, &oid, &oidLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    // Only a NULL that fills the whole rest of the sequence is skipped, giving *paramLen 0. Any
    // other parameters stay unread, and the caller has to move past them.
    if (seqEnd - p == 2 && p[0] == ASN_NULL && p[1] == 0x00)
        p += 2;
    *oidSum = oidKnownSum(oid, oidLen);
    *paramLen = static_cast<uint32_t>(seqEnd - p);
    *pp = p;
    return PS_SUCCESS;
}
