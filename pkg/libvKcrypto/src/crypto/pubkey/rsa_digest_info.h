// DER DigestInfo (RFC 8017 section 9.2) of a SHA-1, SHA-256, SHA-384 or
// SHA-512 digest, as it stands in a PKCS#1 v1.5 signature block.
#pragma once

#include <cstdint>

// The longest DigestInfo, that of SHA-512.
inline constexpr uint32_t RSA_MAX_DIGEST_INFO_LEN = 83;

// Length of the DigestInfo of a hashLen-byte digest; 0 for another length.
uint32_t rsaDigestInfoLength(uint32_t hashLen);
// Writes the DigestInfo of hash into out, which holds rsaDigestInfoLength(hashLen)
// bytes. The length written, or -10 for an unsupported digest length.
int32_t rsaEncodeDigestInfo(const unsigned char *hash, uint32_t hashLen, unsigned char *out);
