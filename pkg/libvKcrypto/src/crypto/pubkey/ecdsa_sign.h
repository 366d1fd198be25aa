// The ECDSA signing step behind psEccSignHash.
#pragma once

#include <cstdint>

#include "vkcrypto/ecc.h"

namespace pubkey_detail {

// (r, s) of the hash under the private key, with the RFC 6979 nonce hedged by
// `extra` (deterministic when extraLen is 0); r and s get exactly the curve
// size in bytes. r and s are constructed or zeroed records. 0; -6 not a valid
// private key; -7 no signature within 100 attempts; -8.
int32_t ecdsa_sign_values(const psEccKey_t *key, const unsigned char *hash, uint32_t hashLen,
                          const unsigned char *extra, uint32_t extraLen, pstm_t *r, pstm_t *s);

}  // namespace pubkey_detail
