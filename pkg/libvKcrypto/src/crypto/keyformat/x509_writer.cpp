/*
 * Writes names, algorithm identifiers and public keys as DER, from the end of a buffer toward its
 * start. A function notes *pos as mark, writes the content last part first, then calls
 * x509CloseElement, which measures from mark and puts length and tag in front. Since mark stays at
 * the far end, closing again with the same mark wraps everything so far in one more layer. On an
 * error *pos may already have moved, so the output is to be discarded.
 */
#include "crypto/keyformat/x509_writer.h"

#include <cstring>
#include <iterator>

#include "vkcrypto/asn1.h"

#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/x509_name.h"

namespace {

struct CurveOid {
    int32_t curveId;
    uint32_t len;
    // The content bytes of the OID without tag and length; only the first len are used, the rest
    // are zero filler.
    unsigned char bytes[8];
};

constexpr CurveOid curve_oids[] = {
    {19, 8, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x01}},  // secp192r1
    {21, 5, {0x2b, 0x81, 0x04, 0x00, 0x21}},                    // secp224r1
    {23, 8, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}},  // secp256r1
    {24, 5, {0x2b, 0x81, 0x04, 0x00, 0x22}},                    // secp384r1
    {25, 5, {0x2b, 0x81, 0x04, 0x00, 0x23}},                    // secp521r1
};

// One format byte and two coordinates of 66 bytes, the size for secp521r1 (521 bits rounded up):
// 133 bytes, the largest point in the table.
constexpr unsigned char max_point = 2 * 66 + 1;

bool isStringType(int16_t type)
{
    // The same tags that checkValue in x509_name.cpp accepts, so a parsed name can be written
    // back. A value set without a type is refused.
    return type == 12 || type == 19 || type == 20 || type == 22 || type == 30;
}

int32_t written(unsigned char *const *pos, const unsigned char *mark)
{
    return static_cast<int32_t>(mark - *pos);
}

// The value's length: the stored one less the two zeros, or the text length
// when no length was stored.
uint32_t valueLength(const char *value, int16_t storedLen)
{
    // The stored length is preferred because text may contain zeros: a BMPString "A" is 00 41,
    // where strlen gives 0 but the stored 4 gives 2.
    return storedLen >= 2 ? static_cast<uint32_t>(storedLen - 2) : static_cast<uint32_t>(std::strlen(value));
}

// SET { SEQUENCE { OID 2.5.4.x, value } }.
int32_t putAttribute(unsigned char **pos, const unsigned char *start, const psDnAttributes_t *dn,
                     const psDnSlot &slot)
{
    const char *value = dn->*slot.value;
    const int16_t type = dn->*slot.valueType;
    if (!isStringType(type))
        return PS_UNSUPPORTED_FAIL;
    // One mark serves all three layers. For a UTF8String common name "A" the bytes since mark grow
    // from 1 to 3 with its header, 8 with the OID, 10 with the SEQUENCE and 12 with the SET, which
    // is the result.
    unsigned char *mark = *pos;
    const unsigned char oid[] = {0x55, 0x04, slot.type};
    int32_t rc = putAsnBytes(pos, start, reinterpret_cast<const unsigned char *>(value),
                             valueLength(value, dn->*slot.valueLen));
    if (rc >= 0)
        rc = x509CloseElement(pos, start, mark, static_cast<unsigned char>(type));
    if (rc >= 0)
        rc = putAsnOid(pos, start, oid, sizeof oid);
    if (rc >= 0)
        rc = x509CloseElement(pos, start, mark, ASN_SEQUENCE);
    if (rc >= 0)
        rc = x509CloseElement(pos, start, mark, ASN_SET);
    return rc < 0 ? rc : written(pos, mark);
}

}  // namespace

int32_t x509CloseElement(unsigned char **pos, const unsigned char *start, const unsigned char *mark,
                         unsigned char tag)
{
    // The content length must be taken before anything is written, since putAsnLength itself moves
    // *pos.
    int32_t rc = putAsnLength(pos, start, static_cast<uint32_t>(mark - *pos));
    if (rc >= 0)
        rc = putAsnByte(pos, start, tag);
    // The result covers content and header together, not just the bytes added here.
    return rc < 0 ? rc : written(pos, mark);
}

int32_t x509PutAlgorithmId(unsigned char **pos, const unsigned char *start, int32_t oidSum,
                           bool nullParameters)
{
    const unsigned char *oid = nullptr;
    uint32_t oidLen = 0;
    if (!oidKnownBytes(oidSum, &oid, &oidLen))
        return PS_FAILURE;
    if (nullParameters)
        return putAsnAlgorithmId(pos, start, oid, oidLen, 0);
    unsigned char *mark = *pos;
    const int32_t rc = putAsnOid(pos, start, oid, oidLen);
    return rc < 0 ? rc : x509CloseElement(pos, start, mark, ASN_SEQUENCE);
}

bool x509NameIsSet(const psDnAttributes_t *dn)
{
    // The same condition as in x509PutName; the two must agree on when a kept encoding counts.
    if (dn->dnenc != nullptr && dn->dnencLen != 0)
        return true;
    for (const auto &slot : x509DnSlots) {
        if (dn->*slot.value != nullptr)
            return true;
    }
    return false;
}

int32_t x509PutName(unsigned char **pos, const unsigned char *start, const psDnAttributes_t *dn)
{
    // A kept encoding is written as it is, so an issuer name stays exactly
    // the DER of the issuer's subject.
    if (dn->dnenc != nullptr && dn->dnencLen != 0)
        return putAsnBytes(pos, start, dn->dnenc, dn->dnencLen);
    unsigned char *mark = *pos;
    // Walks the table from its last row because writing goes backwards, so country ends up first
    // in the output. Each value gets a SET of its own; a name read with several attributes in one
    // SET keeps that grouping only through its kept DER.
    for (auto slot = std::rbegin(x509DnSlots); slot != std::rend(x509DnSlots); ++slot) {
        if (dn->*(slot->value) == nullptr)
            continue;
        const int32_t rc = putAttribute(pos, start, dn, *slot);
        if (rc < 0)
            return rc;
    }
    // With no values set this writes an empty SEQUENCE, 30 00, and returns 2.
    return x509CloseElement(pos, start, mark, ASN_SEQUENCE);
}

int32_t x509PutRsaPublicKey(void *pool, unsigned char **pos, const unsigned char *start,
                            const psRsaKey_t *key)
{
    unsigned char *mark = *pos;
    // The exponent goes first so that the modulus stands before it in the finished SEQUENCE.
    int32_t rc = putAsnBigInt(pool, pos, start, &key->e);
    if (rc >= 0)
        rc = putAsnBigInt(pool, pos, start, &key->N);
    if (rc >= 0)
        rc = x509CloseElement(pos, start, mark, ASN_SEQUENCE);
    if (rc >= 0)
        rc = putAsnByte(pos, start, 0x00);  // no unused bits
    if (rc >= 0)
        rc = x509CloseElement(pos, start, mark, ASN_BIT_STRING);
    if (rc >= 0)
        rc = x509PutAlgorithmId(pos, start, OID_RSA_KEY, true);
    return rc < 0 ? rc : x509CloseElement(pos, start, mark, ASN_SEQUENCE);
}

int32_t x509PutEcPublicKey(void *pool, unsigned char **pos, const unsigned char *start, const psEccKey_t *key)
{
    const CurveOid *curve = nullptr;
    for (const auto &entry : curve_oids) {
        // A key without a curve matches no entry and is refused below like an unknown curve.
        if (key->curve != nullptr && entry.curveId == key->curve->curveId)
            curve = &entry;
    }
    if (curve == nullptr)
        return PS_UNSUPPORTED_FAIL;
    unsigned char point[max_point];
    // Passes the room in and receives the size used, for example 65 for an uncompressed secp256r1
    // point.
    uint32_t pointLen = sizeof point;
    int32_t rc = psEccExportPoint(pool, key, point, &pointLen);
    if (rc != PS_SUCCESS)
        return rc;
    unsigned char *mark = *pos;
    rc = putAsnBytes(pos, start, point, pointLen);
    if (rc >= 0)
        rc = putAsnByte(pos, start, 0x00);
    if (rc >= 0)
        rc = x509CloseElement(pos, start, mark, ASN_BIT_STRING);
    // A second mark, so that the algorithm's SEQUENCE encloses only the two OIDs and not the BIT
    // STRING behind them. The curve OID is written first because it follows the key type OID in
    // the output.
    unsigned char *algorithm = *pos;
    if (rc >= 0)
        rc = putAsnOid(pos, start, curve->bytes, curve->len);
    const unsigned char *ecKey = nullptr;
    uint32_t ecKeyLen = 0;
    oidKnownBytes(OID_EC_KEY, &ecKey, &ecKeyLen);
    if (rc >= 0)
        rc = putAsnOid(pos, start, ecKey, ecKeyLen);
    if (rc >= 0)
        rc = x509CloseElement(pos, start, algorithm, ASN_SEQUENCE);
    // Closes from the first mark, around both parts. For an uncompressed secp256r1 point that is
    // 68 bytes of BIT STRING and 21 of algorithm, 91 with this header.
    return rc < 0 ? rc : x509CloseElement(pos, start, mark, ASN_SEQUENCE);
}
