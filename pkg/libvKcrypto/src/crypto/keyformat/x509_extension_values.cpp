// The values of the extensions the certificate records keep.
#include "crypto/keyformat/x509_extensions.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/x509_general_names.h"
#include "crypto/keyformat/x509_name.h"

namespace {

// Context-specific and constructed; the tag number is or-ed in, so [1] is 0xA1.
constexpr unsigned char kExplicitBase = 0xA0;

// Pairs the sum of a purpose's OID with its bit in ekuFlags.
struct Purpose {
    int32_t oidSum;
    uint32_t flag;
};

constexpr Purpose kPurposes[] = {
    {OID_EKU_SERVER_AUTH, PS_EKU_SERVER_AUTH},     {OID_EKU_CLIENT_AUTH, PS_EKU_CLIENT_AUTH},
    {OID_EKU_CODE_SIGNING, PS_EKU_CODE_SIGNING},   {OID_EKU_EMAIL_PROTECTION, PS_EKU_EMAIL_PROTECTION},
    {OID_EKU_TIME_STAMPING, PS_EKU_TIME_STAMPING}, {OID_EKU_OCSP_SIGNING, PS_EKU_OCSP_SIGNING},
};

// A heap copy of len bytes (len > 0); NULL when memory runs out.
unsigned char *copyBytes(const unsigned char *data, uint32_t len, const char *message)
{
    // The copy belongs to the caller, which stores it in the extension record.
    auto *copy = static_cast<unsigned char *>(std::malloc(len));
    if (copy == nullptr) {
        psError(message);
        return nullptr;
    }
    std::memcpy(copy, data, len);
    return copy;
}

int32_t parseBasicConstraints(const unsigned char *p, const unsigned char *end, psX509Extensions_t *ext)
{
    uint32_t seqLen = 0;
    // The value must be this SEQUENCE and nothing else. The other DER values below are held to the
    // same rule.
    if (readElement(&p, end, ASN_SEQUENCE, &seqLen) != PS_SUCCESS || p + seqLen != end)
        return PS_PARSE_FAIL;
    // An empty SEQUENCE leaves both fields as the record had them.
    if (seqLen == 0)
        return PS_SUCCESS;
    // cA is optional and defaults to FALSE, so it is reset before looking for the BOOLEAN.
    ext->bc.cA = 0;
    uint32_t boolLen = 0;
    if (nextTagIs(p, end, ASN_BOOLEAN)) {
        if (readElement(&p, end, ASN_BOOLEAN, &boolLen) != PS_SUCCESS || boolLen != 1)
            return PS_PARSE_FAIL;
        // The content byte is kept as it is, usually 0xFF for TRUE, so readers should test for
        // non-zero rather than for 1.
        ext->bc.cA = *p++;
    }
    // -1 stands for no limit, because 0 is a real one: no further CA below this one. Negative
    // values in the input are refused and cannot pass for it.
    ext->bc.pathLenConstraint = -1;
    if (nextTagIs(p, end, ASN_INTEGER)) {
        int32_t pathLen = 0;
        if (readAsnSmallInt(&p, static_cast<uint32_t>(end - p), &pathLen) != PS_SUCCESS || pathLen < 0)
            return PS_PARSE_FAIL;
        ext->bc.pathLenConstraint = pathLen;
    }
    return p == end ? PS_SUCCESS : PS_PARSE_FAIL;
}

int32_t parseKeyUsage(const unsigned char *p, const unsigned char *end, psX509Extensions_t *ext)
{
    uint32_t len = 0;
    if (readElement(&p, end, ASN_BIT_STRING, &len) != PS_SUCCESS || p + len != end)
        return PS_PARSE_FAIL;
    // One byte of flags behind the count of unused bits, which must be 0 to 7. The content 01 06
    // adds 0x06 to keyUsage.
    if (len == 2 && p[0] < 8) {
        ext->keyUsage |= p[1];
        return PS_SUCCESS;
    }
    // The nine-bit form: seven unused bits and only decipherOnly in the last byte. Any other
    // length or pattern is a parse failure.
    if (len == 3 && p[0] == 7 && p[2] == 0x80) {
        ext->keyUsage |= PS_KEY_USAGE_DECIPHER_ONLY | p[1];
        return PS_SUCCESS;
    }
    return PS_PARSE_FAIL;
}

int32_t parseSubjectKeyId(const unsigned char *p, const unsigned char *end, psX509Extensions_t *ext)
{
    uint32_t len = 0;
    if (readElement(&p, end, ASN_OCTET_STRING, &len) != PS_SUCCESS || p + len != end || len == 0)
        return PS_PARSE_FAIL;
    // The copy outlives the input buffer; its length is stored only once the copy exists.
    ext->sk.id = copyBytes(p, len, "Memory allocation error extensions->sk.id\n");
    if (ext->sk.id == nullptr)
        return PS_MEM_FAIL;
    ext->sk.len = len;
    return PS_SUCCESS;
}

// An optional non-empty [tag] IMPLICIT OCTET STRING: when present, a copy of
// its content goes to *copy and *copyLen and the cursor moves past it.
int32_t readOptionalBytes(const unsigned char **pp, const unsigned char *end, unsigned char tag,
                          unsigned char **copy, uint32_t *copyLen, const char *message)
{
    // A missing field is a success and leaves *copy and *copyLen untouched, so callers tell the
    // cases apart by what the record held before.
    if (!nextTagIs(*pp, end, tag))
        return PS_SUCCESS;
    uint32_t len = 0;
    // A field that is present but empty is refused, which also keeps copyBytes from being asked
    // for 0 bytes.
    if (readElement(pp, end, tag, &len) != PS_SUCCESS || len == 0)
        return PS_PARSE_FAIL;
    *copy = copyBytes(*pp, len, message);
    if (*copy == nullptr)
        return PS_MEM_FAIL;
    *copyLen = len;
    *pp += len;
    return PS_SUCCESS;
}

// authorityCertIssuer [1]: exactly one directoryName [4] holding a Name.
int32_t parseAuthorityIssuer(void *pool, const unsigned char *p, const unsigned char *end,
                             psX509Extensions_t *ext)
{
    uint32_t len = 0;
    if (readElement(&p, end, kExplicitBase | 4, &len) != PS_SUCCESS || p + len != end)
        return PS_PARSE_FAIL;
    // Moves p past the Name it reads; the comparison with end then refuses anything that follows
    // inside the directoryName.
    const int32_t rc = getDNAttributes(pool, &p, len, &ext->ak.attribs, 0);
    if (rc != PS_SUCCESS)
        return rc;
    return p == end ? PS_SUCCESS : PS_PARSE_FAIL;
}

// Takes the optional fields in the order [0], [1], [2]. A field out of order or an unknown one is
// not consumed and fails the final comparison with end. Copies made before a failure stay in ext.
int32_t parseAuthorityKeyId(void *pool, const unsigned char *p, const unsigned char *end,
                            psX509Extensions_t *ext)
{
    uint32_t seqLen = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &seqLen) != PS_SUCCESS || p + seqLen != end)
        return PS_PARSE_FAIL;
    int32_t rc = readOptionalBytes(&p, end, 0x80, &ext->ak.keyId, &ext->ak.keyLen,
                                   "Mem allocation err: extensions->ak.keyId\n");
    if (rc != PS_SUCCESS)
        return rc;
    if (nextTagIs(p, end, kExplicitBase | 1)) {
        uint32_t len = 0;
        if (readElement(&p, end, kExplicitBase | 1, &len) != PS_SUCCESS)
            return PS_PARSE_FAIL;
        // The issuer is parsed with its own copy of the cursor, so p still has to be moved past it
        // afterwards.
        rc = parseAuthorityIssuer(pool, p, p + len, ext);
        if (rc != PS_SUCCESS)
            return rc;
        p += len;
    }
    rc = readOptionalBytes(&p, end, 0x82, &ext->ak.serialNum, &ext->ak.serialNumLen,
                           "Mem allocation err: extensions->ak.serialNum\n");
    if (rc != PS_SUCCESS)
        return rc;
    return p == end ? PS_SUCCESS : PS_PARSE_FAIL;
}

int32_t parseSubjectAltName(void *pool, const unsigned char *p, const unsigned char *end,
                            psX509Extensions_t *ext)
{
    uint32_t len = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS || p + len != end)
        return PS_PARSE_FAIL;
    // The names are appended to the san list by the reader that parseSubtrees uses as well.
    return parseGeneralNames(pool, &p, len, &ext->san);
}

// A run of GeneralSubtree SEQUENCEs; the base name of each joins the list
// (the minimum and maximum fields are not kept).
int32_t parseSubtrees(void *pool, const unsigned char *p, const unsigned char *end, psGeneralName_t **list)
{
    while (p < end) {
        uint32_t len = 0;
        if (readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS)
            return PS_PARSE_FAIL;
        const unsigned char *subtreeEnd = p + len;
        // Remembers where the name starts, header included. Reading it as any element moves p to
        // its end, so p - base is the full encoded length that parseGeneralNames needs.
        const unsigned char *base = p;
        unsigned char tag = 0;
        const unsigned char *content = nullptr;
        uint32_t contentLen = 0;
        // Read only to find the end of the name; tag and content are not used further.
        if (readAnyElement(&p, subtreeEnd, &tag, &content, &contentLen) != PS_SUCCESS)
            return PS_PARSE_FAIL;
        const int32_t rc = parseGeneralNames(pool, &base, static_cast<uint32_t>(p - base), list);
        if (rc != PS_SUCCESS)
            return rc;
        // Jumps over whatever follows the base name in this subtree.
        p = subtreeEnd;
    }
    return PS_SUCCESS;
}

int32_t parseNameConstraints(void *pool, bool critical, const unsigned char *p, const unsigned char *end,
                             psX509Extensions_t *ext)
{
    if (critical)
        return PS_PARSE_FAIL;  // the constraints are kept, not enforced
    uint32_t len = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS || p + len != end)
        return PS_PARSE_FAIL;
    // The order matters: permitted [0] must come before excluded [1]. In the reverse order the
    // loop takes [1], leaves [0] unread and fails the final check.
    const std::pair<unsigned char, psGeneralName_t **> parts[] = {{kExplicitBase | 0, &ext->permitted},
                                                                  {kExplicitBase | 1, &ext->excluded}};
    for (const auto &[tag, list] : parts) {
        // Either part may be absent.
        if (!nextTagIs(p, end, tag))
            continue;
        if (readElement(&p, end, tag, &len) != PS_SUCCESS)
            return PS_PARSE_FAIL;
        const int32_t rc = parseSubtrees(pool, p, p + len, list);
        if (rc != PS_SUCCESS)
            return rc;
        p += len;
    }
    return p == end ? PS_SUCCESS : PS_PARSE_FAIL;
}

int32_t parseExtendedKeyUsage(const unsigned char *p, const unsigned char *end, psX509Extensions_t *ext)
{
    uint32_t len = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS || p + len != end)
        return PS_PARSE_FAIL;
    while (p < end) {
        const unsigned char *oid = nullptr;
        uint32_t oidLen = 0;
        if (readOid(&p, end, &oid, &oidLen) != PS_SUCCESS)
            return PS_PARSE_FAIL;
        // A purpose that is not in kPurposes sets no flag and is not an error.
        const int32_t sum = oidKnownSum(oid, oidLen);
        for (const auto &purpose : kPurposes) {
            if (purpose.oidSum == sum)
                ext->ekuFlags |= purpose.flag;
        }
    }
    return PS_SUCCESS;
}

int32_t parseVendorText(const unsigned char *p, uint32_t len, psX509Extensions_t *ext)
{
    // One byte is kept back for the terminating NUL.
    if (len + 1 > sizeof ext->vendorText)
        return PS_PARSE_FAIL;
    std::memcpy(ext->vendorText, p, len);
    ext->vendorText[len] = 0;
    // The stored length counts the NUL: a text of 5 bytes gives 6. vendorDataLen, in contrast, is
    // the plain byte count.
    ext->vendorTextLen = static_cast<uint16_t>(len + 1);
    return PS_SUCCESS;
}

int32_t parseVendorNumber(const unsigned char *p, uint32_t len, psX509Extensions_t *ext)
{
    if (len != 4)
        return PS_PARSE_FAIL;
    // Big-endian: 00 00 01 02 gives 258. The casts keep the shift by 24 out of signed arithmetic.
    ext->vendorNumber = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                        static_cast<uint32_t>(p[2]) << 8 | p[3];
    return PS_SUCCESS;
}

int32_t parseVendorData(const unsigned char *p, uint32_t len, psX509Extensions_t *ext)
{
    // Raw bytes without a terminator, so the array may be filled completely.
    if (len > sizeof ext->vendorData)
        return PS_PARSE_FAIL;
    std::memcpy(ext->vendorData, p, len);
    ext->vendorDataLen = static_cast<uint16_t>(len);
    return PS_SUCCESS;
}

}  // namespace

// Picks the reader by extension id. Most readers get the value as a start and end pair and parse
// DER; the vendor values are taken as raw bytes with their length. critical matters only to the
// name constraints.
int32_t parseExtensionValue(void *pool, int32_t id, bool critical, const unsigned char *value, uint32_t len,
                            psX509Extensions_t *ext)
{
    const unsigned char *end = value + len;
    switch (id) {
    case PS_EXT_BASIC_CONSTRAINTS:
        return parseBasicConstraints(value, end, ext);
    case PS_EXT_KEY_USAGE:
        return parseKeyUsage(value, end, ext);
    case PS_EXT_SUBJECT_KEY_ID:
        return parseSubjectKeyId(value, end, ext);
    case PS_EXT_AUTHORITY_KEY_ID:
        return parseAuthorityKeyId(pool, value, end, ext);
    case PS_EXT_SUBJECT_ALT_NAME:
        return parseSubjectAltName(pool, value, end, ext);
    case PS_EXT_NAME_CONSTRAINTS:
        return parseNameConstraints(pool, critical, value, end, ext);
    case PS_EXT_EXTENDED_KEY_USAGE:
        return parseExtendedKeyUsage(value, end, ext);
    case PS_EXT_VENDOR_TEXT:
        return parseVendorText(value, len, ext);
    case PS_EXT_VENDOR_NUMBER:
        return parseVendorNumber(value, len, ext);
    case PS_EXT_VENDOR_DATA:
        return parseVendorData(value, len, ext);
    // An id without a reader is a parse failure, so a caller that wants to tolerate other
    // extensions has to sort them out before the call.
    default:
        return PS_PARSE_FAIL;
    }
}
