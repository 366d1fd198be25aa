// X.509 v3 certificates: parsing into chains of records, authentication of a
// chain link by link, export of a filled record as a signed DER certificate.
#pragma once

#include <cstdint>

#include "vkcrypto/errors.h"
#include "vkcrypto/pubkey.h"

// Result codes of the certificate calls beside those of errors.h.
inline constexpr int32_t PS_X509_ALG_MISMATCH = -36;     // the two signature algorithm fields differ
inline constexpr int32_t PS_X509_DIGEST_MISMATCH = -40;  // the signature is over another digest

// Parse flags.
inline constexpr int32_t PS_X509_KEEP_DER = 1;  // keep each certificate's DER in unparsedBin
inline constexpr int32_t PS_X509_KEEP_DN = 2;   // keep the issuer and subject DER in dnenc

// authFailFlags bits.
inline constexpr uint32_t PS_X509_FAIL_KEY_USAGE = 0x01;  // issuer may not sign certificates
inline constexpr uint32_t PS_X509_FAIL_DATE = 0x08;       // today lies outside the validity

// Tags of the two time forms (notBeforeTimeType, notAfterTimeType).
inline constexpr int32_t PS_X509_UTC_TIME = 23;
inline constexpr int32_t PS_X509_GENERALIZED_TIME = 24;

// keyUsage bits.
inline constexpr uint32_t PS_KEY_USAGE_DIGITAL_SIGNATURE = 0x80;
inline constexpr uint32_t PS_KEY_USAGE_NON_REPUDIATION = 0x40;
inline constexpr uint32_t PS_KEY_USAGE_KEY_ENCIPHERMENT = 0x20;
inline constexpr uint32_t PS_KEY_USAGE_DATA_ENCIPHERMENT = 0x10;
inline constexpr uint32_t PS_KEY_USAGE_KEY_AGREEMENT = 0x08;
inline constexpr uint32_t PS_KEY_USAGE_KEY_CERT_SIGN = 0x04;
inline constexpr uint32_t PS_KEY_USAGE_CRL_SIGN = 0x02;
inline constexpr uint32_t PS_KEY_USAGE_ENCIPHER_ONLY = 0x01;
inline constexpr uint32_t PS_KEY_USAGE_DECIPHER_ONLY = 0x8000;

// ekuFlags bits.
inline constexpr uint32_t PS_EKU_SERVER_AUTH = 0x02;
inline constexpr uint32_t PS_EKU_CLIENT_AUTH = 0x04;
inline constexpr uint32_t PS_EKU_CODE_SIGNING = 0x08;
inline constexpr uint32_t PS_EKU_EMAIL_PROTECTION = 0x10;
inline constexpr uint32_t PS_EKU_TIME_STAMPING = 0x100;
inline constexpr uint32_t PS_EKU_OCSP_SIGNING = 0x200;

// Extension ids (critFlags holds 1 << id for each critical one).
inline constexpr int32_t PS_EXT_BASIC_CONSTRAINTS = 1;
inline constexpr int32_t PS_EXT_KEY_USAGE = 2;
inline constexpr int32_t PS_EXT_SUBJECT_KEY_ID = 3;
inline constexpr int32_t PS_EXT_AUTHORITY_KEY_ID = 4;
inline constexpr int32_t PS_EXT_SUBJECT_ALT_NAME = 5;
inline constexpr int32_t PS_EXT_CRL_DIST_POINTS = 6;
inline constexpr int32_t PS_EXT_AUTH_INFO_ACCESS = 7;
inline constexpr int32_t PS_EXT_NAME_CONSTRAINTS = 8;
inline constexpr int32_t PS_EXT_EXTENDED_KEY_USAGE = 9;
inline constexpr int32_t PS_EXT_VENDOR_TEXT = 10;
inline constexpr int32_t PS_EXT_VENDOR_NUMBER = 11;
inline constexpr int32_t PS_EXT_VENDOR_DATA = 12;

inline constexpr uint32_t PS_X509_VENDOR_FIELD_SIZE = 256;
inline constexpr uint32_t PS_X509_OTHER_NAME_OID_SIZE = 32;

// The record layouts below are shared with code that fills and reads them directly.

// A distinguished name. Each value is a copy followed by two zero bytes; NULL when absent.
struct psDnAttributes_t {
    char *country;
    char *state;
    char *locality;
    char *organization;
    char *orgUnit;
    char *commonName;
    char *serialNumber;
    char *title;
    unsigned char hash[20];  // SHA-1 of the Name's DER: equal hashes mean equal names
    unsigned char *dnenc;    // the Name's DER (parse flag PS_X509_KEEP_DN)
    uint32_t dnencLen;
    // String tag of each value and its length including the two zero bytes.
    int16_t serialNumberType, serialNumberLen;
    int16_t titleType, titleLen;
    int16_t countryType, countryLen;
    int16_t stateType, stateLen;
    int16_t localityType, localityLen;
    int16_t organizationType, organizationLen;
    int16_t orgUnitType, orgUnitLen;
    int16_t commonNameType, commonNameLen;
};

// One GeneralName of a list.
struct psGeneralName_t {
    void *pool;
    int32_t id;                                      // the GeneralName's tag number
    char name[16];                                   // "other", "email", "DNS", ..., "unknown"
    unsigned char oid[PS_X509_OTHER_NAME_OID_SIZE];  // otherName type-id
    uint32_t oidLen;
    unsigned char *data;  // NUL-terminated copy of the value
    uint32_t dataLen;     // without the NUL
    psGeneralName_t *next;
};

struct psX509BasicConstraints_t {
    int32_t cA;                 // non-zero: the subject is a CA
    int32_t pathLenConstraint;  // -1 when present without a limit, 0 when absent
};

struct psX509SubjectKeyId_t {
    uint32_t len;
    unsigned char *id;
};

struct psX509AuthorityKeyId_t {
    uint32_t keyLen;
    unsigned char *keyId;
    psDnAttributes_t attribs;  // authorityCertIssuer directory name
    uint32_t serialNumLen;
    unsigned char *serialNum;
};

struct psX509Extensions_t {
    void *pool;
    psX509BasicConstraints_t bc;
    psGeneralName_t *san;
    uint32_t critFlags;
    uint32_t keyUsage;
    uint32_t ekuFlags;
    psX509SubjectKeyId_t sk;
    psX509AuthorityKeyId_t ak;
    uint32_t vendorNumber;
    unsigned char vendorText[PS_X509_VENDOR_FIELD_SIZE];  // NUL-terminated
    uint16_t vendorTextLen;                               // with the NUL
    unsigned char vendorData[PS_X509_VENDOR_FIELD_SIZE];
    uint16_t vendorDataLen;
    unsigned char *extra;  // pre-encoded Extension elements the exporter copies
    uint32_t extraLen;
    psGeneralName_t *permitted;
    psGeneralName_t *excluded;
};

struct psX509Cert_t {
    void *pool;
    int32_t version;  // 2 for v3
    unsigned char *serialNumber;
    uint32_t serialNumberLen;
    psDnAttributes_t issuer;
    psDnAttributes_t subject;
    int32_t notBeforeTimeType;
    int32_t notAfterTimeType;
    char *notBefore;
    char *notAfter;
    psPubKey_t publicKey;
    int32_t pubKeyAlgorithm;  // OID sum: 645 RSA, 518 EC
    int32_t certAlgorithm;    // signature algorithm inside the signed part
    int32_t sigAlgorithm;     // outer signature algorithm
    unsigned char *signature;
    uint32_t signatureLen;
    unsigned char *uniqueUserId;
    uint32_t uniqueUserIdLen;
    unsigned char *uniqueSubjectId;
    uint32_t uniqueSubjectIdLen;
    psX509Extensions_t extensions;
    int32_t authStatus;  // 0 not yet authenticated, 1 authenticated, else a failure code
    uint32_t authFailFlags;
    unsigned char sigHash[64];   // digest of the TBSCertificate by the hash of sigAlgorithm
    unsigned char *unparsedBin;  // parse flag PS_X509_KEEP_DER
    uint32_t binLen;
    psX509Cert_t *next;
};

// Parses the certificate at buf and every one that follows in len bytes,
// stopping at the end or at two zero bytes. *cert receives the first record,
// also on failure (release it with psX509FreeCert). The bytes consumed, or a
// negative code. The validity times are read as RFC 5280 writes them:
// UTCTime YYMMDDHHMMSSZ (YY 50-99 meaning 19YY, 00-49 20YY) or
// GeneralizedTime YYYYMMDDHHMMSSZ; a time of any other form gives -1. Any
// year is accepted: a certificate whose validity does not include today's
// date (calendar time, day by day) gets PS_X509_FAIL_DATE in authFailFlags
// and still parses.
int32_t psX509ParseCert(void *pool, const unsigned char *buf, uint32_t len, psX509Cert_t **cert,
                        int32_t flags);
// Releases every record of the chain and all it owns. NULL allowed.
void psX509FreeCert(psX509Cert_t *cert);

// With issuer NULL: each certificate of the subject chain against the next,
// the last against itself. With an issuer: only the first certificate of the
// subject chain against that issuer (the rest of the chain is not looked at).
// An issuer needs the CA right and, with a keyUsage, keyCertSign; the names
// must be equal and the signature must verify; the issuer's key identifier
// must match the certificate's authority key identifier when that is present.
// A failure returns its negative code, also stored in the failing
// certificate's authStatus. 0 when every link was checked: each authStatus is
// then 1, or -37 (dates) or -39 (the certificate names no authority key
// identifier, its issuer has one); only 1 means authenticated.
// *foundIssuer receives the last issuer used.
int32_t psX509AuthenticateCert(void *pool, psX509Cert_t *subject, psX509Cert_t *issuer,
                               psX509Cert_t **foundIssuer, void *ctx, void *userPtr);

// Encodes the record as a DER certificate signed with key (the private key for
// the record's signature algorithm). The length, with the bytes in out; -9 when
// the certificate is longer than outLen (nothing written) or the signed part
// outgrows its 3072-byte work area; -10 unsupported key or algorithm; -1 an
// algorithm unknown to the identifier writer; or the signing code.
int32_t psX509ExportCertBinary(void *pool, const psX509Cert_t *cert, psPubKey_t *key, unsigned char *out,
                               uint32_t outLen);

// Calendar time for the validity check: seconds since 1970-01-01 UTC, or a
// negative value when the clock cannot be read. NULL restores the system clock.
using psCalendarClock_t = int64_t (*)(void);
void psX509SetClock(psCalendarClock_t clock);
