// GeneralName lists (subjectAltName, nameConstraints subtrees).
#pragma once

#include <cstdint>

#include "vkcrypto/x509.h"

// Appends one node per GeneralName in the len bytes at the cursor to *list;
// the cursor ends after them. 0; -31 malformed or refused content; -1 an
// otherName without its type OID; -8 out of memory. Nodes appended before a
// failure stay in the list.
int32_t parseGeneralNames(void *pool, const unsigned char **pp, uint32_t len, psGeneralName_t **list);

// Frees the list and its data.
void x509FreeGeneralNames(psGeneralName_t *list);
