// Signature checks of one certificate link.
#pragma once

#include <cstdint>

#include "vkcrypto/x509.h"

// Verifies sc's signature with ic's public key: RSA PKCS#1 v1.5 or ECDSA
// with SHA-256, SHA-384 or SHA-512 (SHA-1 and RSA keys below 2048 bits are
// refused with -10). 0; -34 or another negative code when it does not verify.
int32_t x509VerifySignature(void *pool, const psX509Cert_t *sc, const psX509Cert_t *ic);

// The DigestInfo recovered from a signature must be exactly the encoding of
// expectedHash (hashLen bytes, the hash of the signature algorithm). 0; -31
// for another structure or digest algorithm; -40 for another digest; -10 for
// an unsupported digest length.
int32_t checkRsaDigestInfo(const unsigned char *expectedHash, uint32_t hashLen,
                           const unsigned char *digestInfo, uint32_t len);
