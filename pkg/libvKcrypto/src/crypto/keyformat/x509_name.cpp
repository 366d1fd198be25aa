/*
 * Reads a DER Name into a psDnAttributes_t and releases it again. getDNAttributes measures the
 * outer SEQUENCE, copies it on request, hashes it, then hands each SET to readRdn, which hands
 * each SEQUENCE to readAttribute; there a kept value passes checkValue before storeValue copies
 * it. The table x509DnSlots ties the last OID byte to fields of the record through member
 * pointers, so lookup and release share one list. The record must arrive zeroed or validly filled,
 * because storing a value frees the pointer it replaces. After an error the values stored so far
 * stay in the record until x509FreeDn releases them.
 */
#include "crypto/keyformat/x509_name.h"

#include <cstdlib>
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/digest.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"

namespace {

constexpr unsigned char kUtf8String = 12;
constexpr unsigned char kPrintableString = 19;
constexpr unsigned char kT61String = 20;
constexpr unsigned char kIa5String = 22;
constexpr unsigned char kBmpString = 30;

// The lengths are kept in 16 bits together with the two terminating zeros.
constexpr uint32_t kMaxValueLen = 0x7FFF - 2;

const psDnSlot *slotFor(unsigned char type)
{
    for (const auto &slot : x509DnSlots) {
        if (slot.type == type)
            return &slot;
    }
    return nullptr;
}

// Value types read, and whether a zero byte is refused in them.
int32_t checkValue(unsigned char tag, const unsigned char *value, uint32_t len)
{
    switch (tag) {
    case kUtf8String:
    case kPrintableString:
    case kIa5String:
        // A zero inside such a value would end it early for code that reads it as a C string, so
        // the name seen would be shorter than the name signed. An empty value passes.
        return std::memchr(value, 0, len) == nullptr ? PS_SUCCESS : PS_PARSE_FAIL;
    case kT61String:
    // BMPString uses two bytes per character, so plain "A" is 00 41 and zero bytes are normal.
    case kBmpString:
        return PS_SUCCESS;
    default:
        return PS_UNSUPPORTED_FAIL;
    }
}

int32_t storeValue(psDnAttributes_t *attribs, const psDnSlot &slot, unsigned char tag,
                   const unsigned char *value, uint32_t len)
{
    // Two zeros are appended so that a value of two-byte characters is terminated as well as one
    // of single bytes.
    char *copy = static_cast<char *>(std::malloc(len + 2));
    // The earlier value has not been freed yet, so a failed allocation leaves the record as it
    // was.
    if (copy == nullptr) {
        psError("Memory allocation error in getDNAttributes\n");
        return PS_MEM_FAIL;
    }
    std::memcpy(copy, value, len);
    copy[len] = 0;
    copy[len + 1] = 0;
    std::free(attribs->*slot.value);  // a repeated attribute replaces the earlier one
    attribs->*slot.value = copy;
    attribs->*slot.valueType = tag;
    // The stored length counts both zeros: a 5-byte value is stored as 7. Readers must subtract 2.
    attribs->*slot.valueLen = static_cast<int16_t>(len + 2);
    return PS_SUCCESS;
}

// One AttributeTypeAndValue SEQUENCE.
int32_t readAttribute(const unsigned char **pp, const unsigned char *end, psDnAttributes_t *attribs)
{
    const unsigned char *p = *pp;
    uint32_t atvLen = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &atvLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *atvEnd = p + atvLen;
    const unsigned char *oid = nullptr;
    uint32_t oidLen = 0;
    unsigned char tag = 0;
    const unsigned char *value = nullptr;
    uint32_t valueLen = 0;
    if (readOid(&p, atvEnd, &oid, &oidLen) != PS_SUCCESS ||
        readAnyElement(&p, atvEnd, &tag, &value, &valueLen) != PS_SUCCESS || p != atvEnd)
        return PS_PARSE_FAIL;
    *pp = p;
    // The first OID byte packs two arcs as 2 * 40 + 5 = 85 = 0x55, and 0x04 is the third arc. The
    // length test comes first so that both bytes exist.
    if (oidLen < 2 || oid[0] != 0x55 || oid[1] != 0x04)
        return PS_SUCCESS;  // an attribute outside 2.5.4 is not kept
    // With three bytes x is the single byte oid[2]. An x of 128 or more takes at least two bytes
    // in DER and ends here instead of being looked up by its first byte.
    if (oidLen != 3)
        return PS_LIMIT_FAIL;
    // Only the kept attributes must be strings the record can hold; any other
    // attribute (a BIT STRING x500UniqueIdentifier, say) is left as it is.
    const psDnSlot *slot = slotFor(oid[2]);
    if (slot == nullptr)
        return PS_SUCCESS;
    const int32_t rc = checkValue(tag, value, valueLen);
    if (rc != PS_SUCCESS)
        return rc;
    // This must precede storeValue, which narrows len + 2 to int16_t: 32765 + 2 = 32767 just fits,
    // one more would turn negative.
    if (valueLen > kMaxValueLen)
        return PS_PARSE_FAIL;
    return storeValue(attribs, *slot, tag, value, valueLen);
}

// One RelativeDistinguishedName SET of at least one attribute.
int32_t readRdn(const unsigned char **pp, const unsigned char *end, psDnAttributes_t *attribs)
{
    const unsigned char *p = *pp;
    uint32_t setLen = 0;
    if (readElement(&p, end, ASN_SET, &setLen) != PS_SUCCESS || setLen == 0)
        return PS_PARSE_FAIL;
    const unsigned char *setEnd = p + setLen;
    // Each attribute is read against setEnd, not the end of the Name, so one cannot run over into
    // the next SET.
    while (p < setEnd) {
        const int32_t rc = readAttribute(&p, setEnd, attribs);
        if (rc != PS_SUCCESS)
            return rc;
    }
    *pp = p;
    return PS_SUCCESS;
}

}  // namespace

// The order matters beyond lookup: x509PutName walks this table to lay out a name. A new row is
// found, freed and written without further code here, but subjectNamed in x509_parse.cpp lists the
// fields by hand and needs the same addition.
const psDnSlot x509DnSlots[X509_DN_SLOTS] = {
    {6, &psDnAttributes_t::country, &psDnAttributes_t::countryType, &psDnAttributes_t::countryLen},
    {5, &psDnAttributes_t::serialNumber, &psDnAttributes_t::serialNumberType,
     &psDnAttributes_t::serialNumberLen},
    {12, &psDnAttributes_t::title, &psDnAttributes_t::titleType, &psDnAttributes_t::titleLen},
    {8, &psDnAttributes_t::state, &psDnAttributes_t::stateType, &psDnAttributes_t::stateLen},
    {7, &psDnAttributes_t::locality, &psDnAttributes_t::localityType, &psDnAttributes_t::localityLen},
    {10, &psDnAttributes_t::organization, &psDnAttributes_t::organizationType,
     &psDnAttributes_t::organizationLen},
    {11, &psDnAttributes_t::orgUnit, &psDnAttributes_t::orgUnitType, &psDnAttributes_t::orgUnitLen},
    {3, &psDnAttributes_t::commonName, &psDnAttributes_t::commonNameType, &psDnAttributes_t::commonNameLen},
};

int32_t getDNAttributes(void *pool, const unsigned char **pp, uint32_t len, psDnAttributes_t *attribs,
                        int32_t flags)
{
    (void)pool;
    const unsigned char *start = *pp;
    const unsigned char *end = start + len;
    const unsigned char *p = start;
    uint32_t nameLen = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &nameLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *nameEnd = p + nameLen;
    // Counts the SEQUENCE header too. A Name holding only the UTF8String common name "A" has
    // nameLen 12 and derLen 14; both the copy and the hash cover the 14 bytes.
    const uint32_t derLen = static_cast<uint32_t>(nameEnd - start);
    if (flags & PS_X509_KEEP_DN) {
        attribs->dnenc = static_cast<unsigned char *>(std::malloc(derLen));
        if (attribs->dnenc == nullptr) {
            psError("Memory allocation error in getDNAttributes\n");
            return PS_MEM_FAIL;
        }
        std::memcpy(attribs->dnenc, start, derLen);
        attribs->dnencLen = derLen;
    }
    // The hash covers attribute types and values alike, so names compare as DER.
    psDigestContext_t sha;
    psSha1Init(&sha);
    psSha1Update(&sha, start, derLen);
    psSha1Final(&sha, attribs->hash);

    // An empty Name (30 00) skips the loop and succeeds with its hash set and no values; whether
    // that is acceptable is left to the caller.
    while (p < nameEnd) {
        const int32_t rc = readRdn(&p, nameEnd, attribs);
        if (rc != PS_SUCCESS)
            return rc;
    }
    *pp = nameEnd;
    return PS_SUCCESS;
}

void x509FreeDn(psDnAttributes_t *attribs)
{
    for (const auto &slot : x509DnSlots)
        std::free(attribs->*slot.value);
    std::free(attribs->dnenc);
    // Clearing the pointers means a second call frees only nulls, and the record can be filled
    // again.
    std::memset(attribs, 0, sizeof *attribs);
}
