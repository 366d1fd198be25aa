/*
 * Reads a certificate's extension list into one psX509Extensions_t. parseCertExtensions strips the
 * outer wrappers and calls parseExtension for each entry, which splits the entry, turns its OID
 * into an id through x509ExtensionId and hands the value to parseExtensionValue. A bit mask
 * carried across the loop catches repeats among the ids whose values are parsed. A failure midway
 * leaves earlier results in the record, so its owner still has to call x509FreeExtensions.
 */
#include "crypto/keyformat/x509_extensions.h"

#include <cstdlib>
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/digest.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/x509_general_names.h"
#include "crypto/keyformat/x509_name.h"

namespace {

constexpr int32_t kUnknownExtension = -1;
// Context-specific class (0x80) plus the constructed bit (0x20); adding n gives the wrapper tag,
// so n = 3 makes 0xA3.
constexpr unsigned char kExplicitBase = 0xA0;

// Links an OID digest to its id. parseExtension also uses the id as a bit number, so an id that
// gets as far as the shift must lie in 0 to 31.
struct ExtensionDigest {
    int32_t id;
    unsigned char md5[16];
};

// MD5 of the content bytes of each extension OID.
constexpr ExtensionDigest kExtensions[] = {
    {PS_EXT_BASIC_CONSTRAINTS,  // 2.5.29.19
     {0xa5, 0xc4, 0x5e, 0x9a, 0xa3, 0xbb, 0x71, 0x2f, 0x07, 0xf7, 0x4c, 0xd0, 0xcd, 0x95, 0x65, 0xda}},
    {PS_EXT_KEY_USAGE,  // 2.5.29.15
     {0xf5, 0xab, 0x88, 0x49, 0xc4, 0xfd, 0xa2, 0x64, 0x6d, 0x06, 0xa2, 0x3e, 0x83, 0x9b, 0xef, 0xbb}},
    {PS_EXT_SUBJECT_KEY_ID,  // 2.5.29.14
     {0x91, 0x54, 0x28, 0xcc, 0x81, 0x59, 0x8c, 0x71, 0x8c, 0x53, 0xa8, 0x4d, 0xeb, 0xd3, 0xc2, 0x18}},
    {PS_EXT_AUTHORITY_KEY_ID,  // 2.5.29.35
     {0x48, 0x2d, 0xff, 0x49, 0xf7, 0xab, 0x93, 0xe8, 0x1f, 0x57, 0xb5, 0xaf, 0x7f, 0xaa, 0x31, 0xbb}},
    {PS_EXT_SUBJECT_ALT_NAME,  // 2.5.29.17
     {0x5c, 0x70, 0xcb, 0xf5, 0xa4, 0x07, 0x5a, 0xcc, 0xd1, 0x55, 0xd2, 0x44, 0xdd, 0x62, 0x2c, 0x0c}},
    {PS_EXT_CRL_DIST_POINTS,  // 2.5.29.31
     {0xec, 0x90, 0xac, 0x73, 0xc4, 0x94, 0x66, 0x8d, 0xb0, 0x21, 0xd0, 0xe7, 0x5c, 0x55, 0xae, 0x33}},
    {PS_EXT_AUTH_INFO_ACCESS,  // 1.3.6.1.5.5.7.1.1
     {0xba, 0x71, 0x0c, 0xec, 0x2b, 0x68, 0xf7, 0xbf, 0x08, 0x3d, 0x28, 0xf3, 0xb3, 0x12, 0xc3, 0xcb}},
    {PS_EXT_NAME_CONSTRAINTS,  // 2.5.29.30
     {0xd5, 0x62, 0x88, 0xbb, 0xd4, 0x8c, 0x4d, 0xbb, 0xdb, 0x1a, 0xe5, 0xa9, 0xff, 0x20, 0xdd, 0xde}},
    {PS_EXT_EXTENDED_KEY_USAGE,  // 2.5.29.37
     {0x20, 0x15, 0x83, 0x52, 0xd4, 0x45, 0x52, 0xb1, 0x0e, 0x99, 0x93, 0x8b, 0x5e, 0xe9, 0xca, 0x82}},
    {PS_EXT_VENDOR_TEXT,
     {0xfb, 0x08, 0x40, 0x61, 0x82, 0xd2, 0x39, 0x44, 0x1f, 0xbb, 0x69, 0x91, 0xfc, 0x5c, 0xca, 0xce}},
    {PS_EXT_VENDOR_NUMBER,
     {0x1d, 0x21, 0x59, 0xe9, 0x51, 0xe5, 0xf4, 0x23, 0xc8, 0x0d, 0x80, 0x09, 0x30, 0xfe, 0x33, 0x08}},
    {PS_EXT_VENDOR_DATA,
     {0x6d, 0x29, 0x48, 0x15, 0xf2, 0x10, 0x36, 0x1c, 0xe2, 0x48, 0xbb, 0xdb, 0xac, 0xf7, 0x9e, 0xfc}},
};

void traceUnknownCritical()
{
    psTrace("An unrecognized critical extension was\n");
    psTrace("encountered.  X.509 specifications say\n");
    psTrace("connections must be terminated in this case.\n");
    psTrace("Define ALLOW_UNKNOWN_CRITICAL_EXTENSIONS to\n");
    psTrace("bypass this rule if testing and email Quorvex\n");
    psTrace("support to inquire about this extension.\n\n");
}

// One Extension SEQUENCE { OID, critical BOOLEAN OPTIONAL, OCTET STRING }.
int32_t parseExtension(void *pool, const unsigned char **pp, const unsigned char *end, uint32_t *seen,
                       psX509Extensions_t *ext)
{
    const unsigned char *p = *pp;
    uint32_t len = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *extEnd = p + len;
    const unsigned char *oid = nullptr;
    uint32_t oidLen = 0;
    if (readOid(&p, extEnd, &oid, &oidLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    bool critical = false;
    // The flag may be left out and then counts as false; when present it is one byte, and a
    // nonzero value means true.
    if (nextTagIs(p, extEnd, ASN_BOOLEAN)) {
        if (readElement(&p, extEnd, ASN_BOOLEAN, &len) != PS_SUCCESS || len != 1)
            return PS_PARSE_FAIL;
        critical = *p++ != 0;
    }
    // The value must end exactly where the SEQUENCE ends, so stray bytes after it are refused.
    if (readElement(&p, extEnd, ASN_OCTET_STRING, &len) != PS_SUCCESS || p + len != extEnd)
        return PS_PARSE_FAIL;
    *pp = extEnd;

    const int32_t id = x509ExtensionId(oid, oidLen);
    // CRL distribution points and authority info access have table rows but are treated like
    // unknown OIDs: skipped when not critical, refused when critical. This test must stay ahead of
    // the shift below, because shifting by -1 is undefined.
    if (id == kUnknownExtension || id == PS_EXT_CRL_DIST_POINTS || id == PS_EXT_AUTH_INFO_ACCESS) {
        if (!critical)
            return PS_SUCCESS;
        traceUnknownCritical();
        return PS_PARSE_FAIL;
    }
    const uint32_t bit = 1u << id;
    if (*seen & bit)
        return PS_PARSE_FAIL;  // an extension appears at most once (RFC 5280 section 4.2)
    *seen |= bit;
    if (critical)
        ext->critFlags |= bit;
    return parseExtensionValue(pool, id, critical, p, len, ext);
}

}  // namespace

int32_t x509ExtensionId(const unsigned char *oid, uint32_t oidLen)
{
    // The table is searched by digest, so supporting another extension takes a row with the MD5 of
    // its OID content, without tag and length bytes.
    psDigestContext_t md5;
    unsigned char digest[16];
    psMd5Init(&md5);
    psMd5Update(&md5, oid, oidLen);
    psMd5Final(&md5, digest);
    for (const auto &known : kExtensions) {
        if (std::memcmp(known.md5, digest, sizeof digest) == 0)
            return known.id;
    }
    return kUnknownExtension;
}

int32_t parseCertExtensions(void *pool, const unsigned char **pp, uint32_t len, int32_t n,
                            psX509Extensions_t *ext, int32_t known)
{
    // With at least one byte present, the look at the wrapper tag below stays inside the input.
    if (len == 0)
        return PS_ARG_FAIL;
    ext->pool = pool;
    const unsigned char *p = *pp;
    const unsigned char *end = p + len;
    const auto wrapperTag = static_cast<unsigned char>(kExplicitBase + n);
    // With known set, the input starts directly at the SEQUENCE; otherwise the wrapper is peeled
    // off first and end moves to the end of its content.
    if (!known) {
        if (*p != wrapperTag)
            return PS_SUCCESS;
        uint32_t wrapperLen = 0;
        if (readElement(&p, end, wrapperTag, &wrapperLen) != PS_SUCCESS)
            return PS_PARSE_FAIL;
        end = p + wrapperLen;
    }
    uint32_t seqLen = 0;
    // The SEQUENCE has to fill the remaining range exactly. An empty one is accepted: the loop
    // does not run.
    if (readElement(&p, end, ASN_SEQUENCE, &seqLen) != PS_SUCCESS || p + seqLen != end)
        return PS_PARSE_FAIL;
    uint32_t seen = 0;
    while (p < end) {
        const int32_t rc = parseExtension(pool, &p, end, &seen, ext);
        if (rc != PS_SUCCESS)
            return rc;
    }
    *pp = end;
    return PS_SUCCESS;
}

void x509FreeExtensions(psX509Extensions_t *ext)
{
    // Everything owned is released before the memset wipes the pointers; the zeroed record then
    // holds no stale ones.
    x509FreeGeneralNames(ext->san);
    x509FreeGeneralNames(ext->permitted);
    x509FreeGeneralNames(ext->excluded);
    std::free(ext->sk.id);
    std::free(ext->ak.keyId);
    std::free(ext->ak.serialNum);
    x509FreeDn(&ext->ak.attribs);
    std::memset(ext, 0, sizeof *ext);
}
