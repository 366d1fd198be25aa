/*
 * Builds a DER certificate from a certificate record and signs it with the given key. Everything
 * is written back to front: Out starts at the end of a buffer and moves down, so fields go in last
 * to first and each header is added once its content is in place. psX509ExportCertBinary writes
 * the TBSCertificate into a work area, signs its digest, then assembles the whole in a second
 * buffer and copies it out if it fits. A negative result from any put function stops the steps
 * after it.
 */
#include <cstring>
#include <memory>
#include <new>

#include "vkcrypto/asn1.h"
#include "vkcrypto/x509.h"

#include "crypto/keyformat/oid.h"
#include "crypto/keyformat/x509_hash.h"
#include "crypto/keyformat/x509_writer.h"

namespace {

// A fixed limit on the TBSCertificate, however large the caller's buffer is.
constexpr uint32_t kTbsWorkArea = 3072;
// Room for the signatureAlgorithm, the BIT STRING and Certificate headers.
constexpr uint32_t kOuterHeaders = 64;
// Covers the SEQUENCE and INTEGER headers and the zero byte that a high top bit adds to r or s.
constexpr uint32_t kEcdsaDerOverhead = 16;
constexpr unsigned char kVersionTag = 0xA0;
constexpr unsigned char kExtensionsTag = 0xA3;

// The bytes from pos upwards are written; start is the lower bound that the put functions receive.
struct Out {
    unsigned char *pos;
    const unsigned char *start;
};

// id is used as a bit number in critFlags, so it has to lie between 0 and 31.
bool isCritical(const psX509Extensions_t &ext, int32_t id)
{
    return (ext.critFlags & (1u << id)) != 0;
}

// SEQUENCE { OID 2.5.29.x, critical TRUE when marked, OCTET STRING { value } }
// around the value written since mark.
int32_t closeExtension(Out &o, unsigned char *mark, const psX509Extensions_t &ext, int32_t id,
                       unsigned char oidLast)
{
    // 0x55 encodes 2.5 as 2 * 40 + 5, and 0x1d is 29.
    const unsigned char oid[] = {0x55, 0x1d, oidLast};
    int32_t rc = x509CloseElement(&o.pos, o.start, mark, ASN_OCTET_STRING);
    // FALSE is the default, which DER leaves out, so only a critical extension gets the BOOLEAN.
    if (rc >= 0 && isCritical(ext, id))
        rc = putAsnBoolean(&o.pos, o.start, 1);
    if (rc >= 0)
        rc = putAsnOid(&o.pos, o.start, oid, sizeof oid);
    // Closes from the same mark as the OCTET STRING, so the SEQUENCE takes in the value, the flag
    // and the OID.
    return rc < 0 ? rc : x509CloseElement(&o.pos, o.start, mark, ASN_SEQUENCE);
}

int32_t putKeyUsage(Out &o, const psX509Extensions_t &ext)
{
    unsigned char *mark = o.pos;
    const auto first = static_cast<unsigned char>(ext.keyUsage & 0xFF);
    // The leading byte of a BIT STRING counts its unused bits. A keyUsage of 0x06 becomes 03 02 00
    // 06.
    const unsigned char plain[] = {0x00, first};
    // decipherOnly is the ninth bit: it needs a second byte, 0x80, whose other seven bits are
    // unused. parseKeyUsage reads the same form back.
    const unsigned char withDecipherOnly[] = {0x07, first, 0x80};
    const bool decipherOnly = (ext.keyUsage & PS_KEY_USAGE_DECIPHER_ONLY) != 0;
    int32_t rc = decipherOnly ? putAsnBytes(&o.pos, o.start, withDecipherOnly, 3)
                              : putAsnBytes(&o.pos, o.start, plain, 2);
    if (rc >= 0)
        rc = x509CloseElement(&o.pos, o.start, mark, ASN_BIT_STRING);
    return rc < 0 ? rc : closeExtension(o, mark, ext, PS_EXT_KEY_USAGE, 0x0f);
}

// The fields go in as [2] serial, [1] issuer, [0] key identifier, so that they read in ascending
// order. Each is left out when unset; with none set the SEQUENCE is empty.
int32_t putAuthorityKeyId(Out &o, const psX509Extensions_t &ext)
{
    unsigned char *mark = o.pos;
    const psX509AuthorityKeyId_t &ak = ext.ak;
    int32_t rc = 0;
    if (ak.serialNum != nullptr && ak.serialNumLen != 0) {
        unsigned char *field = o.pos;
        rc = putAsnBytes(&o.pos, o.start, ak.serialNum, ak.serialNumLen);
        if (rc >= 0)
            rc = x509CloseElement(&o.pos, o.start, field, 0x82);
    }
    if (rc >= 0 && x509NameIsSet(&ak.attribs)) {
        unsigned char *field = o.pos;
        rc = x509PutName(&o.pos, o.start, &ak.attribs);
        // Two wrappers from one mark: the Name becomes a directoryName [4], and that becomes the
        // content of authorityCertIssuer [1].
        if (rc >= 0)
            rc = x509CloseElement(&o.pos, o.start, field, 0xA4);
        if (rc >= 0)
            rc = x509CloseElement(&o.pos, o.start, field, 0xA1);
    }
    if (rc >= 0 && ak.keyId != nullptr && ak.keyLen != 0) {
        unsigned char *field = o.pos;
        rc = putAsnBytes(&o.pos, o.start, ak.keyId, ak.keyLen);
        if (rc >= 0)
            rc = x509CloseElement(&o.pos, o.start, field, 0x80);
    }
    if (rc >= 0)
        rc = x509CloseElement(&o.pos, o.start, mark, ASN_SEQUENCE);
    return rc < 0 ? rc : closeExtension(o, mark, ext, PS_EXT_AUTHORITY_KEY_ID, 0x23);
}

int32_t putSubjectKeyId(Out &o, const psX509Extensions_t &ext)
{
    unsigned char *mark = o.pos;
    const int32_t rc = putAsnOctetString(&o.pos, o.start, ext.sk.id, ext.sk.len);
    return rc < 0 ? rc : closeExtension(o, mark, ext, PS_EXT_SUBJECT_KEY_ID, 0x0e);
}

// [3] EXPLICIT SEQUENCE { keyUsage, extra, authorityKeyIdentifier, subjectKeyIdentifier }.
int32_t putExtensions(Out &o, const psX509Extensions_t &ext)
{
    // Written in the reverse of the order given above. The subject key identifier is left out when
    // the record has none.
    unsigned char *mark = o.pos;
    int32_t rc = 0;
    if (ext.sk.id != nullptr && ext.sk.len != 0)
        rc = putSubjectKeyId(o, ext);
    if (rc >= 0)
        rc = putAuthorityKeyId(o, ext);
    // extra is copied as it stands, so it must already hold complete encoded Extension elements.
    // Extensions of other kinds reach the certificate only this way.
    if (rc >= 0 && ext.extra != nullptr && ext.extraLen != 0)
        rc = putAsnBytes(&o.pos, o.start, ext.extra, ext.extraLen);
    if (rc >= 0)
        rc = putKeyUsage(o, ext);
    if (rc >= 0)
        rc = x509CloseElement(&o.pos, o.start, mark, ASN_SEQUENCE);
    return rc < 0 ? rc : x509CloseElement(&o.pos, o.start, mark, kExtensionsTag);
}

int32_t putTime(Out &o, int32_t type, const char *text)
{
    // The type doubles as the tag byte below, so any value but these two has to be stopped here.
    if (type != PS_X509_UTC_TIME && type != PS_X509_GENERALIZED_TIME)
        return PS_UNSUPPORTED_FAIL;
    unsigned char *mark = o.pos;
    const int32_t rc = putAsnBytes(&o.pos, o.start, reinterpret_cast<const unsigned char *>(text),
                                   static_cast<uint32_t>(std::strlen(text)));
    return rc < 0 ? rc : x509CloseElement(&o.pos, o.start, mark, static_cast<unsigned char>(type));
}

int32_t putValidity(Out &o, const psX509Cert_t &cert)
{
    if (cert.notBefore == nullptr || cert.notAfter == nullptr)
        return 0;
    unsigned char *mark = o.pos;
    // notAfter goes in first so that notBefore comes out in front of it.
    int32_t rc = putTime(o, cert.notAfterTimeType, cert.notAfter);
    if (rc >= 0)
        rc = putTime(o, cert.notBeforeTimeType, cert.notBefore);
    return rc < 0 ? rc : x509CloseElement(&o.pos, o.start, mark, ASN_SEQUENCE);
}

int32_t putPublicKey(void *pool, Out &o, const psX509Cert_t &cert)
{
    const psPubKey_t &key = cert.publicKey;
    if (key.key == nullptr)
        return PS_UNSUPPORTED_FAIL;
    // The algorithm and the key type must agree before the rsa or ecc member is read.
    if (cert.pubKeyAlgorithm == OID_RSA_KEY && key.type == PS_RSA)
        return x509PutRsaPublicKey(pool, &o.pos, o.start, &key.key->rsa);
    if (cert.pubKeyAlgorithm == OID_EC_KEY && key.type == PS_ECC)
        return x509PutEcPublicKey(pool, &o.pos, o.start, &key.key->ecc);
    return PS_UNSUPPORTED_FAIL;
}

// INTEGER of the serial bytes as they stand; 0 when there are none.
int32_t putSerial(Out &o, const psX509Cert_t &cert)
{
    unsigned char *mark = o.pos;
    // An INTEGER needs at least one content byte, so a missing serial is written as 02 01 00.
    static const unsigned char zero[] = {0x00};
    const int32_t rc = cert.serialNumber != nullptr && cert.serialNumberLen != 0
                           ? putAsnBytes(&o.pos, o.start, cert.serialNumber, cert.serialNumberLen)
                           : putAsnBytes(&o.pos, o.start, zero, sizeof zero);
    return rc < 0 ? rc : x509CloseElement(&o.pos, o.start, mark, ASN_INTEGER);
}

// Adds the fields from extensions back to version, the reverse of their order in the certificate.
// The result is the length of the finished TBSCertificate, which the caller signs and copies.
int32_t putTbsCertificate(void *pool, Out &o, const psX509Cert_t &cert, bool rsaSigner)
{
    unsigned char *mark = o.pos;
    int32_t rc = putExtensions(o, cert.extensions);
    if (rc >= 0)
        rc = putPublicKey(pool, o, cert);
    if (rc >= 0)
        rc = x509PutName(&o.pos, o.start, &cert.subject);
    if (rc >= 0)
        rc = putValidity(o, cert);
    if (rc >= 0)
        rc = x509PutName(&o.pos, o.start, &cert.issuer);
    if (rc >= 0)
        rc = x509PutAlgorithmId(&o.pos, o.start, cert.certAlgorithm, rsaSigner);
    if (rc >= 0)
        rc = putSerial(o, cert);
    // A mark of its own, so that the [0] tag encloses the version number alone and not the fields
    // behind it.
    unsigned char *version = o.pos;
    if (rc >= 0)
        rc = putAsnSmallInt(&o.pos, o.start, cert.version);
    if (rc >= 0)
        rc = x509CloseElement(&o.pos, o.start, version, kVersionTag);
    return rc < 0 ? rc : x509CloseElement(&o.pos, o.start, mark, ASN_SEQUENCE);
}

// The algorithms this exporter signs with: SHA-2 only, PKCS#1 v1.5 up to SHA-384.
bool signsWith(const psPubKey_t *key, int32_t sigAlgorithm)
{
    // The key has to be of the family that the algorithm names; an ECC key with an RSA algorithm
    // is refused.
    switch (sigAlgorithm) {
    case OID_SHA256_RSA_SIG:
    case OID_SHA384_RSA_SIG:
        return key->type == PS_RSA;
    case OID_SHA256_ECDSA_SIG:
    case OID_SHA384_ECDSA_SIG:
    case OID_SHA512_ECDSA_SIG:
        return key->type == PS_ECC;
    default:
        return false;
    }
}

uint32_t signatureRoom(const psPubKey_t *key)
{
    // An RSA signature is as long as the modulus.
    if (key->type == PS_RSA)
        return key->key->rsa.size;
    const psEccCurve_t *curve = key->key->ecc.curve;
    // For a 32-byte curve this is 2 * 32 + 16 = 80 bytes, where the longest DER signature takes
    // 72. Without a curve the 0 makes the caller refuse the key.
    return curve == nullptr ? 0 : 2 * static_cast<uint32_t>(curve->size) + kEcdsaDerOverhead;
}

// Signs the digest of the TBSCertificate; *sigLen receives the signature's length.
int32_t sign(void *pool, psPubKey_t *key, int32_t sigAlgorithm, const unsigned char *tbs, uint32_t tbsLen,
             unsigned char *sig, uint32_t room, uint32_t *sigLen)
{
    // 64 bytes hold a SHA-512 digest, the longest among the accepted algorithms.
    unsigned char digest[64];
    const int32_t hashLen = x509SignatureHash(sigAlgorithm, tbs, tbsLen, digest);
    if (hashLen < 0)
        return hashLen;
    if (key->type == PS_RSA) {
        // The RSA call returns the signature length, or a negative error; the ECC call below
        // returns a status and stores the length through sigLen.
        const int32_t rc =
            psRsaSignDigest(pool, key, digest, static_cast<uint32_t>(hashLen), sig, room, nullptr);
        if (rc < 0)
            return rc;
        *sigLen = static_cast<uint32_t>(rc);
        return PS_SUCCESS;
    }
    psEccKey_t *ecc = &key->key->ecc;
    if (ecc->k.dp == nullptr || ecc->k.used == 0)
        return PS_ARG_FAIL;  // no private scalar to sign with
    // This changes the caller's key record, not a copy.
    ecc->type = PS_ECC_PRIVATE;
    return psEccSignHash(pool, digest, static_cast<uint32_t>(hashLen), sig, room, ecc, sigLen, 0);
}

}  // namespace

int32_t psX509ExportCertBinary(void *pool, const psX509Cert_t *cert, psPubKey_t *key, unsigned char *out,
                               uint32_t outLen)
{
    // A null out is accepted with an outLen of 0; such a call does all the work and then ends in
    // PS_LIMIT_FAIL.
    if (cert == nullptr || key == nullptr || key->key == nullptr || (out == nullptr && outLen))
        return PS_ARG_FAIL;
    // The exported certificate must parse: both algorithm fields are the same.
    if (!signsWith(key, cert->sigAlgorithm) || cert->certAlgorithm != cert->sigAlgorithm)
        return PS_UNSUPPORTED_FAIL;
    const bool rsaSigner = key->type == PS_RSA;

    const uint32_t sigRoom = signatureRoom(key);
    if (sigRoom == 0)
        return PS_UNSUPPORTED_FAIL;
    std::unique_ptr<unsigned char[]> tbsArea(new (std::nothrow) unsigned char[kTbsWorkArea]);
    std::unique_ptr<unsigned char[]> sig(new (std::nothrow) unsigned char[sigRoom]);
    if (tbsArea == nullptr || sig == nullptr)
        return PS_MEM_FAIL;
    // pos starts one past the last byte, as writing runs downwards.
    Out tbs{tbsArea.get() + kTbsWorkArea, tbsArea.get()};
    int32_t rc = putTbsCertificate(pool, tbs, *cert, rsaSigner);
    if (rc < 0)
        return rc;
    const auto tbsLen = static_cast<uint32_t>(rc);

    uint32_t sigLen = 0;
    // The signature covers exactly the tbsLen bytes at tbs.pos, and the same bytes are copied into
    // the certificate below.
    rc = sign(pool, key, cert->sigAlgorithm, tbs.pos, tbsLen, sig.get(), sigRoom, &sigLen);
    if (rc != PS_SUCCESS)
        return rc;

    const uint32_t certRoom = tbsLen + sigLen + kOuterHeaders;
    std::unique_ptr<unsigned char[]> whole(new (std::nothrow) unsigned char[certRoom]);
    if (whole == nullptr)
        return PS_MEM_FAIL;
    Out o{whole.get() + certRoom, whole.get()};
    // Marks the end of the buffer and serves twice: for the BIT STRING, then for the SEQUENCE
    // around everything.
    unsigned char *mark = o.pos;
    rc = putAsnBytes(&o.pos, o.start, sig.get(), sigLen);
    // Added after the signature, so it ends up in front of it as the first content byte.
    if (rc >= 0)
        rc = putAsnByte(&o.pos, o.start, 0x00);  // no unused bits
    if (rc >= 0)
        rc = x509CloseElement(&o.pos, o.start, mark, ASN_BIT_STRING);
    if (rc >= 0)
        rc = x509PutAlgorithmId(&o.pos, o.start, cert->sigAlgorithm, rsaSigner);
    if (rc >= 0)
        rc = putAsnBytes(&o.pos, o.start, tbs.pos, tbsLen);
    if (rc >= 0)
        rc = x509CloseElement(&o.pos, o.start, mark, ASN_SEQUENCE);
    if (rc < 0)
        return rc;
    const auto len = static_cast<uint32_t>(rc);
    // The final length is known only now. Until this point nothing has been written to out.
    if (len > outLen)
        return PS_LIMIT_FAIL;
    std::memcpy(out, o.pos, len);
    return static_cast<int32_t>(len);
}
