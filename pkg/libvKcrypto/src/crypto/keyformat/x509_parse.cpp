/*
 * Parses a buffer of one or more DER certificates into a linked list of psX509Cert_t.
 * psX509ParseCert allocates a record per certificate and passes it to readCertificate, which reads
 * the outer SEQUENCE, has readTbsCertificate fill the fields in their DER order, then hashes the
 * signed part and stores the signature. One cursor runs through all of it: the helpers here that
 * work on a local copy publish it only on success. Nothing is released on failure, so whatever was
 * allocated stays attached to the list the caller holds.
 */
#include <cstdlib>
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/x509.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/x509_extensions.h"
#include "crypto/keyformat/x509_fields.h"
#include "crypto/keyformat/x509_hash.h"
#include "crypto/keyformat/x509_name.h"
#include "crypto/keyformat/x509_public_key.h"

namespace {

constexpr int32_t kVersion3 = 2;
constexpr unsigned char kVersionTag = 0xA0;
constexpr int32_t kExtensionsTag = 3;

uint32_t remaining(const unsigned char *p, const unsigned char *end)
{
    return static_cast<uint32_t>(end - p);
}

// [0] EXPLICIT INTEGER version, which must be v3.
int32_t readVersion(const unsigned char **pp, const unsigned char *end, psX509Cert_t *cert)
{
    const unsigned char *p = *pp;
    uint32_t len = 0;
    // The version is optional in X.509 and absent means v1, so a certificate without this tag is
    // refused along with other versions.
    if (!nextTagIs(p, end, kVersionTag) || readElement(&p, end, kVersionTag, &len) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *versionEnd = p + len;
    // The encoded number is one less than the version's name: the content 02 01 02 has len 3 and
    // gives 2, which is v3. The INTEGER must fill the [0] wrapper exactly.
    if (readAsnSmallInt(&p, len, &cert->version) != PS_SUCCESS || p != versionEnd ||
        cert->version != kVersion3)
        return PS_PARSE_FAIL;
    *pp = p;
    return PS_SUCCESS;
}

// An AlgorithmIdentifier of a signature: no parameters beyond a NULL.
int32_t readSignatureAlgorithm(const unsigned char **pp, const unsigned char *end, int32_t *algorithm)
{
    uint32_t paramLen = 0;
    if (readAlgorithmIdentifier(pp, end, algorithm, &paramLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    return paramLen == 0 ? PS_SUCCESS : PS_UNSUPPORTED_FAIL;
}

// An empty subject is acceptable only when a subject alternative name identifies the holder. Only
// kept attributes count, so a subject made solely of other attribute types is treated as empty.
bool subjectNamed(const psX509Cert_t *cert)
{
    const psDnAttributes_t &s = cert->subject;
    return s.commonName || s.country || s.serialNumber || s.title || s.state || s.locality ||
           s.organization || s.orgUnit || cert->extensions.san;
}

// Issuer and subject unique identifiers and the extensions, up to the TBS end.
int32_t readOptionalFields(void *pool, const unsigned char **pp, const unsigned char *end, psX509Cert_t *cert)
{
    // The caller guarantees at least one byte for the first read. The second is guarded because
    // the first may have consumed everything up to the end.
    if (getImplicitBitString(pp, remaining(*pp, end), 1, &cert->uniqueUserId, &cert->uniqueUserIdLen) !=
            PS_SUCCESS ||
        (*pp < end && getImplicitBitString(pp, remaining(*pp, end), 2, &cert->uniqueSubjectId,
                                           &cert->uniqueSubjectIdLen) != PS_SUCCESS))
        return PS_PARSE_FAIL;
    if (*pp == end)
        return PS_SUCCESS;
    const int32_t rc =
        parseCertExtensions(pool, pp, remaining(*pp, end), kExtensionsTag, &cert->extensions, 0);
    // Running out of memory says nothing about the certificate, so it keeps its own code; other
    // extension errors are reported as malformed input.
    if (rc == PS_MEM_FAIL)
        return rc;
    return rc == PS_SUCCESS ? PS_SUCCESS : PS_PARSE_FAIL;
}

// Each step runs only if the one before succeeded, and each begins where the last left p, so the
// order must stay that of TBSCertificate: version, serial number, signature algorithm, issuer,
// validity, subject, public key, optional fields. On failure *pp stays put while the fields
// already read remain in cert.
int32_t readTbsCertificate(void *pool, const unsigned char **pp, const unsigned char *end, psX509Cert_t *cert,
                           int32_t flags)
{
    const unsigned char *p = *pp;
    int32_t rc = readVersion(&p, end, cert);
    if (rc == PS_SUCCESS)
        rc = getSerialNum(pool, &p, remaining(p, end), &cert->serialNumber, &cert->serialNumberLen);
    if (rc == PS_SUCCESS)
        rc = readSignatureAlgorithm(&p, end, &cert->certAlgorithm);
    if (rc == PS_SUCCESS)
        rc = getDNAttributes(pool, &p, remaining(p, end), &cert->issuer, flags);
    if (rc == PS_SUCCESS)
        rc = getTimeValidity(pool, &p, remaining(p, end), cert);
    // The dates are checked as soon as they are read, before the subject and key are parsed.
    if (rc == PS_SUCCESS)
        rc = x509CheckValidity(cert);
    if (rc == PS_SUCCESS)
        rc = getDNAttributes(pool, &p, remaining(p, end), &cert->subject, flags);
    if (rc == PS_SUCCESS)
        rc = x509ParsePublicKey(pool, &p, remaining(p, end), cert);
    if (rc == PS_SUCCESS && p < end)
        rc = readOptionalFields(pool, &p, end, cert);
    if (rc != PS_SUCCESS)
        return rc;
    // Bytes left inside the TBS after the known fields are an error of their own (-9), not
    // skipped.
    if (p != end)
        return PS_LIMIT_FAIL;
    // This has to wait for the extensions, since the alternative name can stand in for the
    // subject.
    if (!subjectNamed(cert))
        return PS_PARSE_FAIL;
    *pp = p;
    return PS_SUCCESS;
}

// Keeps the certificate from its SEQUENCE tag to its own end. Later certificates in the same
// buffer are not included, so binLen can be smaller than the input.
int32_t copyDer(const unsigned char *start, const unsigned char *end, psX509Cert_t *cert)
{
    const uint32_t len = remaining(start, end);
    cert->unparsedBin = static_cast<unsigned char *>(std::malloc(len));
    if (cert->unparsedBin == nullptr) {
        psError("Memory allocation error in psX509ParseCert\n");
        return PS_MEM_FAIL;
    }
    std::memcpy(cert->unparsedBin, start, len);
    cert->binLen = len;
    return PS_SUCCESS;
}

// One Certificate SEQUENCE { TBSCertificate, signatureAlgorithm, signatureValue }.
int32_t readCertificate(void *pool, const unsigned char **pp, const unsigned char *end, psX509Cert_t *cert,
                        int32_t flags)
{
    const unsigned char *start = *pp;
    const unsigned char *p = start;
    uint32_t len = 0;
    int32_t rc = readAsnSequence(&p, remaining(p, end), &len);
    if (rc != PS_SUCCESS)
        return rc;
    const unsigned char *certEnd = p + len;
    if (flags & PS_X509_KEEP_DER) {
        rc = copyDer(start, certEnd, cert);
        if (rc != PS_SUCCESS)
            return rc;
    }

    // Taken before the header is read, because the signature covers the tag and length of the TBS
    // as well as its content.
    const unsigned char *tbsStart = p;
    rc = readAsnSequence(&p, remaining(p, certEnd), &len);
    if (rc != PS_SUCCESS)
        return rc;
    const unsigned char *tbsEnd = p + len;
    rc = readTbsCertificate(pool, &p, tbsEnd, cert, flags);
    if (rc != PS_SUCCESS)
        return rc;

    rc = readSignatureAlgorithm(&p, certEnd, &cert->sigAlgorithm);
    if (rc != PS_SUCCESS)
        return rc;
    // The outer algorithm lies outside the signed bytes while the inner one is signed. Requiring
    // them to match keeps the outer field from being changed unnoticed, and it comes before the
    // hash is chosen by it.
    if (cert->sigAlgorithm != cert->certAlgorithm)
        return PS_X509_ALG_MISMATCH;
    rc = x509SignatureHash(cert->sigAlgorithm, tbsStart, remaining(tbsStart, tbsEnd), cert->sigHash);
    // Only negative values are errors here, unlike the comparisons with PS_SUCCESS around it.
    if (rc < 0)
        return rc;
    rc = getSignature(pool, &p, remaining(p, certEnd), &cert->signature, &cert->signatureLen);
    if (rc != PS_SUCCESS)
        return rc;
    if (p != certEnd)
        return PS_PARSE_FAIL;
    *pp = p;
    return PS_SUCCESS;
}

psX509Cert_t *newCert(void *pool, const char *message)
{
    // Zeroed memory is required: storing name values frees the old pointers, and a null next ends
    // the list.
    auto *cert = static_cast<psX509Cert_t *>(std::calloc(1, sizeof(psX509Cert_t)));
    if (cert == nullptr) {
        psError(message);
        return nullptr;
    }
    cert->pool = pool;
    return cert;
}

}  // namespace

// Returns the number of bytes consumed, or a negative code. After a failure *cert may still point
// to a list whose last record is partly filled, and the caller owns it and must free it.
int32_t psX509ParseCert(void *pool, const unsigned char *buf, uint32_t len, psX509Cert_t **cert,
                        int32_t flags)
{
    if (cert == nullptr)
        return PS_ARG_FAIL;
    *cert = nullptr;
    // The consumed count is returned as int32_t, so longer input could not be reported.
    if (buf == nullptr || len == 0 || len > INT32_MAX)
        return PS_ARG_FAIL;
    const unsigned char *p = buf;
    const unsigned char *end = buf + len;
    psX509Cert_t **link = cert;
    const char *message = "Memory allocation failure in psX509ParseCert\n";
    for (;;) {
        *link = newCert(pool, message);
        if (*link == nullptr)
            return PS_MEM_FAIL;
        const int32_t rc = readCertificate(pool, &p, end, *link, flags);
        if (rc != PS_SUCCESS)
            return rc;
        // Two zero bytes after a certificate count as padding and end the list: a 700-byte
        // certificate followed by 00 00 returns 700. A single trailing zero does not match and is
        // parsed as another certificate, which fails.
        if (p == end || (remaining(p, end) >= 2 && p[0] == 0 && p[1] == 0))
            return static_cast<int32_t>(p - buf);
        // The next record is hung on the previous one before it is parsed, so it is reachable even
        // if parsing fails.
        link = &(*link)->next;
        message = "Memory allocation error in psX509ParseCert\n";
    }
}
