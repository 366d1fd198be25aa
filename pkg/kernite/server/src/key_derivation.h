// The one derivation function of the key server: every key it derives, and
// every key stored elsewhere under a derived key, depends on its exact input.
#pragma once

#include <cstdint>

namespace kernite {

inline constexpr uint32_t derived_key_size = 32;

// out = SHA-256(key || 00 00 00 00 || "qirbaw" || label). -1 when out_len is
// not 32 (out untouched), else 0.
int derive_key_with_label(const uint8_t *key, uint32_t key_len, const uint8_t *label, uint32_t label_len,
                          uint8_t *out, uint32_t out_len);

}  // namespace kernite
