// GHASH multiplication of GCM by the 4-bit table method.
#pragma once

#include <cstdint>

#include "vkcrypto/modes.h"

namespace vkc::gcm {

// Htable[i] = i * H for the 16 four-bit values i (bit order of SP 800-38D).
void build_table(psGcmContext *ctx);
// x = x * H.
void mult_h(const psGcmContext *ctx, uint8_t x[16]);

}  // namespace vkc::gcm
