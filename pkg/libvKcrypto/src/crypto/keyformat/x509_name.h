// Distinguished names of certificates.
#pragma once

#include <cstdint>

#include "vkcrypto/x509.h"

// One kept attribute of a name: the x of its OID 2.5.4.x and its fields.
struct psDnSlot {
    unsigned char type;
    char *psDnAttributes_t::*value;
    int16_t psDnAttributes_t::*valueType;
    int16_t psDnAttributes_t::*valueLen;
};

// The kept attributes, in the order an exported name lists them: country,
// serialNumber, title, state, locality, organization, orgUnit, commonName.
inline constexpr uint32_t X509_DN_SLOTS = 8;
extern const psDnSlot x509DnSlots[X509_DN_SLOTS];

// A Name (SEQUENCE of RDN SETs) at the cursor within len bytes into attribs:
// the known 2.5.4 attribute values, the SHA-1 of the Name's DER as its hash,
// and with PS_X509_KEEP_DN a copy of the DER. The cursor ends after the Name.
// 0; -31 malformed; -9 a 2.5.4 OID of another length; -10 a kept attribute
// whose value is of a string type that is not read; -8 out of memory.
int32_t getDNAttributes(void *pool, const unsigned char **pp, uint32_t len, psDnAttributes_t *attribs,
                        int32_t flags);

// Frees the values and the DER copy and zeroes the record.
void x509FreeDn(psDnAttributes_t *attribs);
