// A stand-in for the key service as the storage server reaches it through
// the key library: the RPMB key (id 1) and keys derived by name, with a
// switch that makes the calls fail.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace storage_test {

using Key32 = std::array<uint8_t, 32>;

// The key id 1 gives.
Key32 fake_rpmb_key();
void set_fake_rpmb_key(const Key32 &key);
// The key a name derives: HMAC-SHA256 under a fixed secret, or, while
// set_one_derived_key holds a key, that key for every name.
Key32 fake_derived_key(const std::string &name);
void set_one_derived_key(const Key32 *key);
// Makes every key call answer this (0 lets them through again).
void fail_key_calls(int result);
unsigned derive_calls();

}  // namespace storage_test
