// A constructed OCTET STRING of indefinite length: primitive OCTET STRING
// chunks closed by the end-of-contents octets 00 00.
#include <cstdlib>
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/errors.h"

// Walks the chunks from *pp up to end: adds their lengths to *total and, when
// dst is given, copies them there in order. The cursor ends on the first byte
// after the chunks.
static int32_t walk_chunks(const unsigned char **pp, const unsigned char *end, uint32_t *total,
                           unsigned char *dst)
{
    const unsigned char *p = *pp;
    *total = 0;
    while (p < end && p[0] == ASN_OCTET_STRING) {
        const unsigned char *q = p + 1;
        uint32_t chunkLen;
        if (readAsnLength(&q, static_cast<uint32_t>(end - q), &chunkLen) != PS_SUCCESS)
            return PS_PARSE_FAIL;  // past the data, or a nested indefinite length
        if (dst != nullptr)
            std::memcpy(dst + *total, q, chunkLen);
        *total += chunkLen;
        p = q + chunkLen;
    }
    *pp = p;
    return PS_SUCCESS;
}

int32_t readAsnOctetStringChunks(void *, const unsigned char **pp, uint32_t size, unsigned char **out,
                                 uint32_t *outLen)
{
    const unsigned char *p = *pp;
    const unsigned char *end = p + size;
    uint32_t ignored;
    int32_t rc = readAsnLength(&p, size, &ignored);
    if (rc < 0)
        return rc;
    if (rc != ASN_UNKNOWN_LEN)
        return PS_PARSE_FAIL;
    const unsigned char *chunks = p;
    uint32_t total;
    rc = walk_chunks(&p, end, &total, nullptr);
    if (rc != PS_SUCCESS)
        return rc;
    if (end - p < 2)
        return PS_LIMIT_FAIL;
    if (p[0] != 0 || p[1] != 0)
        return PS_PARSE_FAIL;
    unsigned char *buf = static_cast<unsigned char *>(std::malloc(total != 0 ? total : 1));
    if (buf == nullptr)
        return PS_MEM_FAIL;
    walk_chunks(&chunks, end, &total, buf);
    *out = buf;
    *outLen = total;
    *pp = p + 2;
    return PS_SUCCESS;
}
