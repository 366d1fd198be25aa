// DER writers of certificate parts. Like the writers of asn1.h they write
// backwards: *pos moves toward start, and the parts of an element are
// written last first. Each returns the bytes it wrote or a negative code
// (-9 when the room is short).
#pragma once

#include <cstdint>

#include "vkcrypto/x509.h"

// Tag and length in front of everything written since mark (mark >= *pos).
int32_t x509CloseElement(unsigned char **pos, const unsigned char *start, const unsigned char *mark,
                         unsigned char tag);

// AlgorithmIdentifier of a known OID sum, with NULL parameters or none. -1
// for a sum the writer does not know.
int32_t x509PutAlgorithmId(unsigned char **pos, const unsigned char *start, int32_t oidSum,
                           bool nullParameters);

// A Name: its kept DER when there is one, else one RDN per set value in the
// order country, serialNumber, title, state, locality, organization, orgUnit,
// commonName, each tagged with its stored string type (-10 for a type that is
// not a string type).
int32_t x509PutName(unsigned char **pos, const unsigned char *start, const psDnAttributes_t *dn);
// True when the name has a kept DER or any value.
bool x509NameIsSet(const psDnAttributes_t *dn);

// SubjectPublicKeyInfo of an RSA key or of an EC key (X9.63 point on a
// curve with an OID: secp192r1, secp224r1, secp256r1, secp384r1, secp521r1;
// -10 for another curve).
int32_t x509PutRsaPublicKey(void *pool, unsigned char **pos, const unsigned char *start,
                            const psRsaKey_t *key);
int32_t x509PutEcPublicKey(void *pool, unsigned char **pos, const unsigned char *start,
                           const psEccKey_t *key);
