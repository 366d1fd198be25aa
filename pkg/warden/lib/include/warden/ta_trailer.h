// The signed trailer at the end of every TA image file: the security manager
// reads it, the signing tool writes it. Numbers are little-endian; offsets
// are from the trailer's first byte, which lies `size` bytes before the end
// of the file.
#pragma once

#include <cstdint>

namespace ta_trailer {

inline constexpr uint32_t size = 313;  // a file must be longer
inline constexpr uint32_t magic = 0x0000AA6E;

inline constexpr uint32_t off_magic = 0;       // u32
inline constexpr uint32_t off_counter = 4;     // i32 image anti-rollback counter
inline constexpr uint32_t off_cert_hash = 8;   // SHA-256 of the signing certificate's DER
inline constexpr uint32_t off_type_hash = 40;  // MD5 of the TA's identity text
inline constexpr uint32_t off_protocol = 56;   // u8
inline constexpr uint32_t off_signature = 57;  // RSASSA-PKCS1-v1_5 SHA-256
inline constexpr uint32_t cert_hash_size = 32;
inline constexpr uint32_t type_hash_size = 16;
inline constexpr uint32_t signature_size = 256;  // RSA-2048

// The signature covers every byte of the file before it.
static_assert(off_signature + signature_size == size);

// The image carries no anti-rollback counter.
inline constexpr int32_t no_counter = -1;

// Verify protocols: the identity text the type hash is taken over.
inline constexpr uint8_t protocol_name = 1;  // the TA's name
inline constexpr uint8_t protocol_uuid = 2;  // the TA's UUID as 32 lower-case hex digits
inline constexpr uint8_t protocol_max = protocol_uuid;

}  // namespace ta_trailer
