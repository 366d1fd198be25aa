// Readers of the single fields of a TBSCertificate. Each reads at the cursor
// within len bytes and moves the cursor past what it read.
#pragma once

#include <cstdint>

#include "vkcrypto/x509.h"

// serialNumber INTEGER (tag number 2), content copied as it stands; an empty
// one gives a NULL copy. 0; -31; -8.
int32_t getSerialNum(void *pool, const unsigned char **pp, uint32_t len, unsigned char **serial,
                     uint32_t *serialLen);

// Validity SEQUENCE { notBefore, notAfter } (UTCTime or GeneralizedTime)
// into the certificate's time strings and types. 0; -31; -8.
int32_t getTimeValidity(void *pool, const unsigned char **pp, uint32_t len, psX509Cert_t *cert);

// Sets PS_X509_FAIL_DATE in authFailFlags when today's date lies before
// notBefore's or after notAfter's. 0; -1 when the clock cannot be read or a
// date is malformed.
int32_t x509CheckValidity(psX509Cert_t *cert);

// signatureValue BIT STRING of more than 16 bytes, copied without its
// unused-bits byte (which must be 0). 0; -31; -8.
int32_t getSignature(void *pool, const unsigned char **pp, uint32_t len, unsigned char **sig,
                     uint32_t *sigLen);

// A BIT STRING element with the given tag before end whose unused-bits byte
// is 0: its bits (after that byte); the cursor moves past it. -31 otherwise.
int32_t x509ReadBitString(const unsigned char **pp, const unsigned char *end, unsigned char tag,
                          const unsigned char **bits, uint32_t *bitsLen);

// The optional [n] IMPLICIT BIT STRING unique identifier (n = 1 issuer, 2
// subject); another tag means absent (0, nothing read). The value is the
// bytes after the unused-bits byte, whatever that byte's count (0-7). 0;
// -31; -8.
int32_t getImplicitBitString(const unsigned char **pp, uint32_t len, int32_t n, unsigned char **value,
                             uint32_t *valueLen);
