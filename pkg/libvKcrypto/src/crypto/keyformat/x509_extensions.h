// Certificate extensions.
#pragma once

#include <cstdint>

#include "vkcrypto/x509.h"

// The extension id for an extension OID (by the MD5 digest of its content
// bytes); -1 for an unknown one.
int32_t x509ExtensionId(const unsigned char *oid, uint32_t oidLen);

// The value (extnValue content) of one extension of a known id into ext.
// 0; -31 malformed or refused; -8 out of memory.
int32_t parseExtensionValue(void *pool, int32_t id, bool critical, const unsigned char *value, uint32_t len,
                            psX509Extensions_t *ext);

// The [n] EXPLICIT Extensions of a TBSCertificate at the cursor within len
// bytes. Without `known` an element that is not [n] means no extensions (0,
// cursor unchanged). Each extension may appear once; an unknown critical one
// is refused. 0; -6 for len 0; -31; -8.
int32_t parseCertExtensions(void *pool, const unsigned char **pp, uint32_t len, int32_t n,
                            psX509Extensions_t *ext, int32_t known);

// Frees everything the extensions own and zeroes the record.
void x509FreeExtensions(psX509Extensions_t *ext);
