// A stand-in for the key service "TZ_key" as the storage server's key
// library reaches it: key buffers, the RPMB key (id 1) and keys derived by
// name, with a switch that makes requests fail.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace storage_test {

using Key32 = std::array<uint8_t, 32>;

// Serves "TZ_key" in this process from the first call of any of these on.
void serve_fake_key_service();

// The key id 1 gives.
Key32 fake_rpmb_key();
// The key a name derives: HMAC-SHA256 under a fixed secret, or, while
// set_one_derived_key holds a key, that key for every name.
Key32 fake_derived_key(const std::string &name);
void set_one_derived_key(const Key32 *key);
// Makes every key request answer this label (0 lets them through again).
void fail_key_calls(int label);
unsigned derive_calls();

}  // namespace storage_test
