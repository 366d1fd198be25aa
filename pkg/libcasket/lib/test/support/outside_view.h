// A stored file as someone outside the library reads it: the header
// decrypted with openssl's AES-256-ECB under the SHA-256 of the label, and
// the data with openssl's AES-256-CTR under the file key from the counter
// block of position 0. Keys and hashes are made by openssl too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace casket_test {

using Bytes = std::vector<uint8_t>;
using Key32 = std::array<uint8_t, 32>;

struct Outside_view {
    uint32_t magic = 0, version = 0;
    Bytes nonce, name_hash;  // 8 and 32 bytes
    Bytes data;              // the decrypted data
};

// The file's header and data; the header decrypted under SHA-256(label).
Outside_view decrypt_outside(const Bytes &file, const Bytes &label, const Key32 &data_key);
// openssl's SHA-256 of bytes.
Bytes sha256_outside(const Bytes &bytes);
// bytes in AES-256-CTR under key from the counter block iv (16 bytes).
Bytes ctr_outside(const Bytes &bytes, const Key32 &key, const Bytes &iv);
std::string hex(const Bytes &bytes);

}  // namespace casket_test
