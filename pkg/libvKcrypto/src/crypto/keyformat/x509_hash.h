// The digest of a certificate signature algorithm.
#pragma once

#include <cstdint>

// Digest length of a signature algorithm (OID sum): 20, 32, 48 or 64; 0 for
// an algorithm whose digest is not computed.
uint32_t x509SignatureHashLen(int32_t sigAlgorithm);
// Digest of data by the signature algorithm's hash into out (64 bytes of
// room). Its length, or -10 for an unsupported algorithm.
int32_t x509SignatureHash(int32_t sigAlgorithm, const unsigned char *data, uint32_t len, unsigned char *out);
