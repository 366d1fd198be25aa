// Big integers as fixed-width big-endian byte strings.
#pragma once

#include <cstdint>

#include "vkcrypto/pstm.h"

namespace pubkey_detail {

// Writes a non-negative a into exactly `size` bytes, left-padded with zeros.
// 0, or -9 when a needs more than `size` bytes (nothing written).
int32_t write_padded_int(const pstm_t *a, unsigned char *out, uint32_t size);

// A new record holding the big-endian value of `len` bytes. 0, -8.
int32_t read_new_int(void *pool, const unsigned char *in, uint32_t len, pstm_t *a);

}  // namespace pubkey_detail
