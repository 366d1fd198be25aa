/*
 * Reads single certificate fields from DER and checks the validity period. The readers work on a
 * local cursor and store it back through pp only on success, so a failed call leaves the caller's
 * position unchanged. Values that outlive the input are heap copies made by copyWithZeros and
 * belong to the caller or the certificate. getTimeValidity has to fill the time strings and types
 * before x509CheckValidity can compare them with today.
 */
#include "crypto/keyformat/x509_fields.h"

#include <cstdlib>
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/x509_date.h"

namespace {

constexpr unsigned char kTagNumberMask = 0x1F;
// Compared with the content length including the unused-bits byte, not with the signature bytes
// alone.
constexpr uint32_t kMinSignatureBytes = 16;
// Context-specific class without the constructed bit; n = 1 gives tag 0x81 and n = 2 gives 0x82.
constexpr unsigned char kImplicitPrimitive = 0x80;
constexpr unsigned char max_unused_bits = 7;

// A heap copy of len bytes with `extra` zero bytes after them; NULL when
// memory runs out (the message is printed).
unsigned char *copyWithZeros(const unsigned char *data, uint32_t len, uint32_t extra, const char *message)
{
    // The total must not be zero: malloc(0) may return NULL, which would be taken for lack of
    // memory. Callers therefore skip empty values or ask for an extra byte.
    auto *copy = static_cast<unsigned char *>(std::malloc(len + extra));
    if (copy == nullptr) {
        psError(message);
        return nullptr;
    }
    std::memcpy(copy, data, len);
    std::memset(copy + len, 0, extra);
    return copy;
}

// Accepts either time form and reports which one through type. The text is not checked as a date
// here; that happens in x509CheckValidity.
int32_t readTime(const unsigned char **pp, const unsigned char *end, int32_t *type, char **text,
                 const char *message)
{
    const unsigned char *p = *pp;
    if (!nextTagIs(p, end, PS_X509_UTC_TIME) && !nextTagIs(p, end, PS_X509_GENERALIZED_TIME))
        return PS_PARSE_FAIL;
    const unsigned char tag = *p;
    uint32_t len = 0;
    // The time is kept as a C string: a zero byte inside would cut it short.
    if (readElement(&p, end, tag, &len) != PS_SUCCESS || std::memchr(p, 0, len) != nullptr)
        return PS_PARSE_FAIL;
    *text = reinterpret_cast<char *>(copyWithZeros(p, len, 1, message));
    if (*text == nullptr)
        return PS_MEM_FAIL;
    *type = tag;
    *pp = p + len;
    return PS_SUCCESS;
}

}  // namespace

int32_t x509ReadBitString(const unsigned char **pp, const unsigned char *end, unsigned char tag,
                          const unsigned char **bits, uint32_t *bitsLen)
{
    // On success bits points into the input and is not a copy, so it lives only as long as that
    // buffer. Content of a single byte gives bitsLen 0, which callers have to check themselves.
    const unsigned char *p = *pp;
    uint32_t len = 0;
    if (readElement(&p, end, tag, &len) != PS_SUCCESS || len == 0)
        return PS_PARSE_FAIL;
    // A nonzero unused-bits count is refused here, unlike in getImplicitBitString, which keeps
    // such values.
    if (!psAssert(*p == 0))
        return PS_PARSE_FAIL;
    *bits = p + 1;
    *bitsLen = len - 1;
    *pp = p + len;
    return PS_SUCCESS;
}

int32_t getSerialNum(void *pool, const unsigned char **pp, uint32_t len, unsigned char **serial,
                     uint32_t *serialLen)
{
    (void)pool;
    const unsigned char *p = *pp;
    const unsigned char *end = p + len;
    // Only the low five bits are compared, so 0x82 passes as well as 0x02; readElement is then
    // given the tag actually found.
    if (p >= end || (*p & kTagNumberMask) != ASN_INTEGER)
        return PS_PARSE_FAIL;
    uint32_t contentLen = 0;
    if (readElement(&p, end, *p, &contentLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    *serial = nullptr;
    *serialLen = 0;
    if (contentLen != 0) {
        *serial = copyWithZeros(p, contentLen, 0, "Memory allocation failure in getSerialNum\n");
        if (*serial == nullptr)
            return PS_MEM_FAIL;
        *serialLen = contentLen;
    }
    *pp = p + contentLen;
    return PS_SUCCESS;
}

int32_t getTimeValidity(void *pool, const unsigned char **pp, uint32_t len, psX509Cert_t *cert)
{
    (void)pool;
    const unsigned char *p = *pp;
    const unsigned char *end = p + len;
    uint32_t seqLen = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &seqLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *seqEnd = p + seqLen;
    // Each string goes straight into the certificate. If notAfter fails, notBefore stays there and
    // is released with the certificate by psX509FreeCert.
    int32_t rc = readTime(&p, seqEnd, &cert->notBeforeTimeType, &cert->notBefore,
                          "Memory allocation error in getTimeValidity for notBefore\n");
    if (rc == PS_SUCCESS)
        rc = readTime(&p, seqEnd, &cert->notAfterTimeType, &cert->notAfter,
                      "Memory allocation error in getTimeValidity for notAfter\n");
    if (rc != PS_SUCCESS)
        return rc;
    // Nothing may follow the two times inside the SEQUENCE.
    if (p != seqEnd)
        return PS_PARSE_FAIL;
    *pp = p;
    return PS_SUCCESS;
}

int32_t x509CheckValidity(psX509Cert_t *cert)
{
    psX509Date today{};
    if (x509Today(&today) != PS_SUCCESS) {
        psTraceInt("psGetTime: %d:", 0);  // no time value was read
        psTraceInt("%d\n", 0);
        return PS_FAILURE;
    }
    psX509Date notBefore{}, notAfter{};
    // A date that cannot be parsed ends the check with PS_FAILURE and leaves authFailFlags
    // untouched.
    if (x509ParseDate(cert->notBeforeTimeType, cert->notBefore, &notBefore) != PS_SUCCESS ||
        x509ParseDate(cert->notAfterTimeType, cert->notAfter, &notAfter) != PS_SUCCESS)
        return PS_FAILURE;
    // Both limits are inclusive: a day equal to notBefore or notAfter passes. An expired
    // certificate still returns PS_SUCCESS, so callers must look at authFailFlags; the flag is
    // only ever added here, not cleared.
    if (x509CompareDates(today, notBefore) < 0 || x509CompareDates(today, notAfter) > 0)
        cert->authFailFlags |= PS_X509_FAIL_DATE;
    return PS_SUCCESS;
}

int32_t getSignature(void *pool, const unsigned char **pp, uint32_t len, unsigned char **sig,
                     uint32_t *sigLen)
{
    (void)pool;
    const unsigned char *p = *pp;
    const unsigned char *bits = nullptr;
    uint32_t bitsLen = 0;
    // Adding 1 restores the unused-bits byte: 15 signature bytes make 16 and are refused, 16 make
    // 17 and are accepted.
    if (x509ReadBitString(&p, p + len, ASN_BIT_STRING, &bits, &bitsLen) != PS_SUCCESS ||
        bitsLen + 1 <= kMinSignatureBytes)
        return PS_PARSE_FAIL;
    *sig = copyWithZeros(bits, bitsLen, 0, "Memory allocation error in getSignature\n");
    if (*sig == nullptr)
        return PS_MEM_FAIL;
    *sigLen = bitsLen;
    *pp = p;
    return PS_SUCCESS;
}

int32_t getImplicitBitString(const unsigned char **pp, uint32_t len, int32_t n, unsigned char **value,
                             uint32_t *valueLen)
{
    const unsigned char *p = *pp;
    const auto tag = static_cast<unsigned char>(kImplicitPrimitive + n);
    if (len == 0)
        return PS_PARSE_FAIL;
    // An absent identifier leaves value and valueLen unwritten, so the caller must have set them
    // beforehand.
    if (*p != tag)
        return PS_SUCCESS;
    uint32_t elementLen = 0;
    if (readElement(&p, p + len, tag, &elementLen) != PS_SUCCESS || elementLen == 0)
        return PS_PARSE_FAIL;
    // An identifier need not fill its last byte: unused bits are reported and
    // kept as they stand. An empty BIT STRING has none.
    const unsigned char ignore_bits = *p;
    // Content of just the byte 0 is an empty identifier and gives a NULL value; just the byte 3 is
    // refused, since there are no bits to leave unused. The byte 3 followed by two more keeps
    // those two.
    if (ignore_bits > max_unused_bits || (elementLen == 1 && ignore_bits != 0))
        return PS_PARSE_FAIL;
    psAssert(ignore_bits == 0);
    const unsigned char *bits = p + 1;
    const uint32_t bitsLen = elementLen - 1;
    p += elementLen;
    *value = nullptr;
    *valueLen = 0;
    if (bitsLen != 0) {
        *value = copyWithZeros(bits, bitsLen, 0, "Memory allocation error in getImplicitBitString\n");
        if (*value == nullptr)
            return PS_MEM_FAIL;
        *valueLen = bitsLen;
    }
    *pp = p;
    return PS_SUCCESS;
}
