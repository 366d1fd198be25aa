// The DER form SEQUENCE { INTEGER r, INTEGER s } of DSA and ECDSA signatures.
#pragma once

#include <cstdint>

#include "vkcrypto/pstm.h"

namespace pubkey_detail {

// Room for the encoding of r and s of up to `bytes` bytes each.
inline uint32_t signature_der_max(uint32_t bytes)
{
    return 2 * (bytes + 4) + 4;
}

// Encodes non-negative r and s at the end of buf[0, cap); *der points at the
// first byte and *len receives the length. 0, or -9 when cap is too small.
int32_t encode_signature(const pstm_t *r, const pstm_t *s, unsigned char *buf, uint32_t cap,
                         unsigned char **der, uint32_t *len);

// Reads r and s (new records) from exactly `len` bytes of strict DER: minimal
// lengths, minimal non-negative INTEGERs, nothing after the SEQUENCE. 0, or
// -31 (nothing left allocated), -8.
int32_t decode_signature(void *pool, const unsigned char *sig, uint32_t len, pstm_t *r, pstm_t *s);

}  // namespace pubkey_detail
