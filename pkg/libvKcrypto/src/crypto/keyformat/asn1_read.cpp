// DER readers: lengths, element headers, INTEGERs, OBJECT IDENTIFIERs and
// AlgorithmIdentifiers. Only DER's definite, minimal lengths are read; the
// indefinite form is reported by readAsnLength and refused by every element
// reader.
#include "vkcrypto/asn1.h"
#include "vkcrypto/errors.h"

int32_t readAsnLength(const unsigned char **pp, uint32_t size, uint32_t *valLen)
{
    const unsigned char *p = *pp;
    *valLen = 0;
    if (size < 1)
        return PS_LIMIT_FAIL;
    uint32_t len, fieldBytes;
    if (p[0] < 0x80) {
        len = p[0];
        fieldBytes = 1;
    } else if (p[0] == 0x80) {
        *pp = p + 1;
        *valLen = size - 1;
        return ASN_UNKNOWN_LEN;
    } else if (p[0] == 0x81 && size >= 2) {
        len = p[1];
        fieldBytes = 2;
        if (len < 0x80)
            return PS_LIMIT_FAIL;  // not the shortest form
    } else if (p[0] == 0x82 && size >= 3) {
        len = (static_cast<uint32_t>(p[1]) << 8) | p[2];
        fieldBytes = 3;
        if (len < 0x100)
            return PS_LIMIT_FAIL;  // not the shortest form
    } else {
        return PS_LIMIT_FAIL;
    }
    if (len > size - fieldBytes)
        return PS_LIMIT_FAIL;
    *pp = p + fieldBytes;
    *valLen = len;
    return PS_SUCCESS;
}

// Tag and definite length of one element; the cursor ends on its content.
// len 0 or another tag: -31; the length reader's errors as they are.
static int32_t read_header(const unsigned char **pp, uint32_t len, unsigned char tag, uint32_t *contentLen)
{
    const unsigned char *p = *pp;
    if (len == 0 || p[0] != tag)
        return PS_PARSE_FAIL;
    const unsigned char *q = p + 1;
    int32_t rc = readAsnLength(&q, len - 1, contentLen);
    if (rc == ASN_UNKNOWN_LEN)
        return PS_PARSE_FAIL;
    if (rc != PS_SUCCESS)
        return rc;
    *pp = q;
    return PS_SUCCESS;
}

int32_t readAsnSequence(const unsigned char **pp, uint32_t len, uint32_t *seqLen)
{
    return read_header(pp, len, ASN_SEQUENCE, seqLen);
}

// The length reader already holds every definite length within the data, so
// the loose form reads exactly as the strict one.
int32_t readAsnSequenceLoose(const unsigned char **pp, uint32_t len, uint32_t *seqLen)
{
    return readAsnSequence(pp, len, seqLen);
}

int32_t readAsnSet(const unsigned char **pp, uint32_t len, uint32_t *setLen)
{
    return read_header(pp, len, ASN_SET, setLen);
}

int32_t readAsnBigInt(void *pool, const unsigned char **pp, uint32_t len, pstm_t *big)
{
    const unsigned char *q = *pp;
    uint32_t vlen;
    if (read_header(&q, len, ASN_INTEGER, &vlen) != PS_SUCCESS || vlen == 0 || vlen > ASN_MAX_BIGINT_BYTES)
        return PS_PARSE_FAIL;
    if (pstm_init_for_read_unsigned_bin(pool, big, vlen) != PS_SUCCESS)
        return PS_MEM_FAIL;
    if (pstm_read_unsigned_bin(big, q, vlen) != PS_SUCCESS) {
        pstm_clear(big);
        return PS_PARSE_FAIL;
    }
    *pp = q + vlen;
    return PS_SUCCESS;
}

int32_t readAsnSmallInt(const unsigned char **pp, uint32_t len, int32_t *val)
{
    const unsigned char *q = *pp;
    uint32_t vlen;
    int32_t rc = read_header(&q, len, ASN_INTEGER, &vlen);
    if (rc != PS_SUCCESS)
        return rc;
    if (vlen == 0)
        return PS_PARSE_FAIL;
    if (vlen > 4)
        return PS_LIMIT_FAIL;
    // Two's complement: a set top bit in the first byte makes the value negative.
    uint32_t v = (q[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (uint32_t i = 0; i < vlen; ++i)
        v = (v << 8) | q[i];
    *val = static_cast<int32_t>(v);
    *pp = q + vlen;
    return PS_SUCCESS;
}

int32_t readAsnOidSum(const unsigned char **pp, uint32_t len, int32_t *oidSum, int32_t checkForParams,
                      uint32_t *paramLen)
{
    const unsigned char *p = *pp;
    const unsigned char *q = p;
    uint32_t oidLen;
    int32_t rc = read_header(&q, len, ASN_OID, &oidLen);
    if (rc != PS_SUCCESS)
        return rc;
    uint32_t remaining = len - static_cast<uint32_t>(q - p);
    if (remaining <= 1)
        return PS_LIMIT_FAIL;
    if (oidLen == 0)
        return PS_PARSE_FAIL;
    int32_t sum = 0;
    for (uint32_t i = 0; i < oidLen; ++i)
        sum += q[i];
    q += oidLen;
    uint32_t rest = 0;
    if (checkForParams) {
        rest = remaining - oidLen;
        if (rest > 0 && q[0] == ASN_NULL) {
            if (rest <= 1)
                return PS_LIMIT_FAIL;
            if (q[1] != 0)
                return PS_PARSE_FAIL;  // a NULL has no content
            q += 2;
            rest -= 2;
        }
    }
    *oidSum = sum;
    *paramLen = rest;
    *pp = q;
    return PS_SUCCESS;
}

int32_t readAsnAlgorithmId(const unsigned char **pp, uint32_t len, int32_t *oidSum, uint32_t *paramLen)
{
    const unsigned char *q = *pp;
    uint32_t seqLen;
    int32_t rc = readAsnSequence(&q, len, &seqLen);
    if (rc != PS_SUCCESS)
        return rc;
    if (seqLen < 1)
        return PS_LIMIT_FAIL;
    rc = readAsnOidSum(&q, seqLen, oidSum, 1, paramLen);
    if (rc != PS_SUCCESS)
        return rc;
    *pp = q;
    return PS_SUCCESS;
}

int32_t readAsnAlgorithmIdLoose(const unsigned char **pp, uint32_t len, int32_t *oidSum, uint32_t *paramLen)
{
    if (len == 0)
        return PS_LIMIT_FAIL;
    return readAsnAlgorithmId(pp, len, oidSum, paramLen);
}
