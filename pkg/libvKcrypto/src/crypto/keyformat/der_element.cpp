/*
 * Reads single DER elements between a cursor and an end pointer. Both readers work on a copy of
 * the cursor and store results only on success, so a failed read leaves the caller's variables as
 * they were.
 */
#include "crypto/keyformat/der_element.h"

#include "vkcrypto/asn1.h"
#include "vkcrypto/errors.h"

int32_t readElement(const unsigned char **pp, const unsigned char *end, unsigned char tag,
                    uint32_t *contentLen)
{
    const unsigned char *p = *pp;
    if (p >= end || *p != tag)
        return PS_PARSE_FAIL;
    ++p;
    uint32_t len = 0;
    // The indefinite form returns ASN_UNKNOWN_LEN, which is not PS_SUCCESS, and is refused here
    // too.
    if (readAsnLength(&p, static_cast<uint32_t>(end - p), &len) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    if (len > static_cast<uint32_t>(end - p))
        return PS_PARSE_FAIL;
    *contentLen = len;
    *pp = p;
    return PS_SUCCESS;
}

int32_t readAnyElement(const unsigned char **pp, const unsigned char *end, unsigned char *tag,
                       const unsigned char **content, uint32_t *contentLen)
{
    const unsigned char *p = *pp;
    if (p >= end)
        return PS_PARSE_FAIL;
    const unsigned char t = *p;
    uint32_t len = 0;
    // Passing the element's own tag makes the tag check succeed, leaving only the length to be
    // validated.
    if (readElement(&p, end, t, &len) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    *tag = t;
    *content = p;
    *contentLen = len;
    *pp = p + len;
    return PS_SUCCESS;
}

bool nextTagIs(const unsigned char *p, const unsigned char *end, unsigned char tag)
{
    return p < end && *p == tag;
}
