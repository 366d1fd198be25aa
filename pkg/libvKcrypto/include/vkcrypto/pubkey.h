// The public-key wrapper that the key and certificate parsers fill.
#pragma once

#include <cstdint>

#include "vkcrypto/ecc.h"
#include "vkcrypto/rsa.h"

// Key types of psPubKey_t.
inline constexpr uint32_t PS_RSA = 1;
inline constexpr uint32_t PS_ECC = 2;

// Room for either kind of key.
union psPubKeyBody_t {
    psRsaKey_t rsa;
    psEccKey_t ecc;
};

struct psPubKey_t {
    psPubKeyBody_t *key;  // zeroed on creation, owned by the wrapper
    uint32_t keysize;     // the key's size in bytes, set by the parsers
    uint32_t type;        // PS_RSA, PS_ECC, 0 while unset
    void *pool;           // carried, not used for allocation
};

// A new wrapper with a zeroed body, size 0 and type 0; NULL when memory runs out.
psPubKey_t *psNewPubKey(void *pool);
// Releases the key of its type and the wrapper; NULL allowed.
void psFreePubKey(psPubKey_t *key);
