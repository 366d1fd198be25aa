// DER writers. Each builds its element backwards in front of *pos, checks the
// room for the whole element first and writes nothing when it is short; the
// AlgorithmIdentifier writer, made of three elements, keeps those it completed.
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/errors.h"

// Copies len bytes in front of *pos (room checked by the caller).
static void put_raw(unsigned char **pos, const unsigned char *data, uint32_t len)
{
    *pos -= len;
    if (len != 0)
        std::memcpy(*pos, data, len);
}

static uint32_t room(unsigned char *const *pos, const unsigned char *start)
{
    return *pos > start ? static_cast<uint32_t>(*pos - start) : 0;
}

// Bytes of the length field for len; 0 for lengths the readers do not take.
static uint32_t length_field_size(uint32_t len)
{
    return len < 0x80 ? 1 : len <= 0xFF ? 2 : len <= 0xFFFF ? 3 : 0;
}

// Writes the length field of len, whose size the caller has checked.
static void write_length(unsigned char **pos, uint32_t len)
{
    uint32_t n = length_field_size(len);
    unsigned char *p = *pos - n;
    if (n == 1) {
        p[0] = static_cast<unsigned char>(len);
    } else {
        p[0] = static_cast<unsigned char>(0x80 | (n - 1));
        for (uint32_t i = 1; i < n; ++i)
            p[i] = static_cast<unsigned char>(len >> (8 * (n - 1 - i)));
    }
    *pos = p;
}

// Tag and length in front of contentLen content bytes already at *pos.
static int32_t put_header(unsigned char **pos, const unsigned char *start, unsigned char tag,
                          uint32_t contentLen)
{
    uint32_t n = length_field_size(contentLen);
    if (n == 0 || room(pos, start) < n + 1)
        return PS_LIMIT_FAIL;
    write_length(pos, contentLen);
    *--*pos = tag;
    return static_cast<int32_t>(n + 1);
}

// A whole primitive element: content, length, tag.
static int32_t put_element(unsigned char **pos, const unsigned char *start, unsigned char tag,
                           const unsigned char *data, uint32_t len)
{
    uint32_t n = length_field_size(len);
    if (n == 0 || room(pos, start) < len + n + 1)
        return PS_LIMIT_FAIL;
    put_raw(pos, data, len);
    put_header(pos, start, tag, len);
    return static_cast<int32_t>(len + n + 1);
}

int32_t putAsnBytes(unsigned char **pos, const unsigned char *start, const unsigned char *data, uint32_t len)
{
    if (room(pos, start) < len)
        return PS_LIMIT_FAIL;
    put_raw(pos, data, len);
    return static_cast<int32_t>(len);
}

int32_t putAsnLength(unsigned char **pos, const unsigned char *start, uint32_t len)
{
    uint32_t n = length_field_size(len);
    if (n == 0 || room(pos, start) < n)
        return PS_LIMIT_FAIL;
    write_length(pos, len);
    return static_cast<int32_t>(n);
}

int32_t putAsnByte(unsigned char **pos, const unsigned char *start, unsigned char byte)
{
    if (room(pos, start) < 1)
        return PS_LIMIT_FAIL;
    *--*pos = byte;
    return 1;
}

int32_t putAsnBigInt(void *pool, unsigned char **pos, const unsigned char *start, const pstm_t *big)
{
    if (big->sign == PSTM_NEG)
        return PS_ARG_FAIL;  // only magnitudes are written
    uint32_t mag = static_cast<uint32_t>(pstm_unsigned_bin_size(big));
    // Zero is one 00 byte; a set top bit needs a 00 in front to stay positive.
    bool pad = mag == 0 || (big->dp[(mag - 1) / 4] >> (8 * ((mag - 1) % 4))) & 0x80;
    uint32_t content = mag + (pad ? 1 : 0);
    uint32_t n = length_field_size(content);
    if (n == 0 || room(pos, start) < content + n + 1)
        return PS_LIMIT_FAIL;
    *pos -= mag;
    int32_t rc = pstm_to_unsigned_bin(pool, big, *pos);
    if (rc != PS_SUCCESS) {
        *pos += mag;
        return rc;
    }
    if (pad)
        *--*pos = 0x00;
    put_header(pos, start, ASN_INTEGER, content);
    return static_cast<int32_t>(content + n + 1);
}

int32_t putAsnSequenceHdr(unsigned char **pos, const unsigned char *start, uint32_t len)
{
    return put_header(pos, start, ASN_SEQUENCE, len);
}

int32_t putAsnNull(unsigned char **pos, const unsigned char *start)
{
    return put_element(pos, start, ASN_NULL, nullptr, 0);
}

int32_t putAsnOid(unsigned char **pos, const unsigned char *start, const unsigned char *oid, uint32_t len)
{
    return put_element(pos, start, ASN_OID, oid, len);
}

int32_t putAsnAlgorithmId(unsigned char **pos, const unsigned char *start, const unsigned char *oid,
                          uint32_t oidLen, uint32_t paramLen)
{
    int32_t params = static_cast<int32_t>(paramLen);
    if (paramLen == 0) {
        params = putAsnNull(pos, start);
        if (params < 0)
            return params;
    }
    int32_t oidSize = putAsnOid(pos, start, oid, oidLen);
    if (oidSize < 0)
        return oidSize;
    int32_t hdr = putAsnSequenceHdr(pos, start, static_cast<uint32_t>(params + oidSize));
    if (hdr < 0)
        return hdr;
    return params + oidSize + hdr;
}

int32_t putAsnBoolean(unsigned char **pos, const unsigned char *start, int flag)
{
    // DER writes TRUE as FF.
    const unsigned char value = flag ? 0xFF : 0x00;
    return put_element(pos, start, ASN_BOOLEAN, &value, 1);
}

int32_t putAsnSmallInt(unsigned char **pos, const unsigned char *start, int32_t value)
{
    // The shortest two's complement form: drop a leading byte while it only
    // repeats the sign bit of the next.
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * (3 - i)));
    uint32_t skip = 0;
    while (skip < 3 && ((bytes[skip] == 0x00 && !(bytes[skip + 1] & 0x80)) ||
                        (bytes[skip] == 0xFF && (bytes[skip + 1] & 0x80))))
        ++skip;
    return put_element(pos, start, ASN_INTEGER, bytes + skip, 4 - skip);
}

int32_t putAsnBitString(unsigned char **pos, const unsigned char *start, const unsigned char *data,
                        uint32_t bitLen)
{
    uint32_t bytes = (bitLen + 7) / 8;
    uint32_t n = length_field_size(bytes + 1);
    if (n == 0 || room(pos, start) < bytes + 1 + n + 1)
        return PS_LIMIT_FAIL;
    put_raw(pos, data, bytes);
    *--*pos = static_cast<unsigned char>(8 * bytes - bitLen);
    put_header(pos, start, ASN_BIT_STRING, bytes + 1);
    return static_cast<int32_t>(bytes + 1 + n + 1);
}

int32_t putAsnOctetString(unsigned char **pos, const unsigned char *start, const unsigned char *data,
                          uint32_t len)
{
    return put_element(pos, start, ASN_OCTET_STRING, data, len);
}
