// The encrypted file's header: 48 bytes at the start of every file, three
// AES-256-ECB blocks under the header key (the SHA-256 of the deployment's
// label). Plain, little-endian: magic "ENCF", version 1, the 8-byte nonce
// of the data's counter blocks, the SHA-256 of the file's last path
// component.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace casket {

inline constexpr uint32_t header_size = 48;
inline constexpr uint32_t header_magic = 0x46434E45;
inline constexpr uint32_t header_version = 1;

using Nonce = std::array<uint8_t, 8>;
using Name_hash = std::array<uint8_t, 32>;
using Header_bytes = std::array<uint8_t, header_size>;

struct File_header {
    uint32_t magic = header_magic;
    uint32_t version = header_version;
    Nonce nonce{};
    Name_hash name_hash{};
    bool format_ok() const { return magic == header_magic && version == header_version; }
};

Header_bytes encode_header(const File_header &h);
File_header decode_header(const Header_bytes &b);

// SHA-256 of name through the crypto provider: 0 or the provider's negative result.
int interior_sha256(std::string_view name, Name_hash &out);
// The header cipher in place, the key derived afresh from the label: 0, or
// negative (-1 when the device gives no valid label).
int interior_encrypt(Header_bytes &b);
int interior_decrypt(Header_bytes &b);

// A fresh nonce from the library's generator: 0 or negative.
int draw_nonce(Nonce &out);

}  // namespace casket
