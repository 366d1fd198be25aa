// A certificate made and signed by the security manager: an RSA public key
// certified with an RSA private key, both given as byte strings.
#pragma once

#include <cstdint>

#include "crypto_helpers.h"
#include "vkcrypto/x509.h"

// A DER certificate for public_key (N, e) signed with sha256WithRSAEncryption
// by signing_key (N, e, d): serial number 2 random bytes, issuer
// "C=CN, O=QUARNELSYS", subject the same with the common name subject,
// valid from 2010-01-01 to 2050-01-01, the template's key usage, and a
// subject key identifier that is the SHA-1 of the DER RSA public key. 0 with
// a new buffer (free()) of *out_len bytes in *out; -2 on failure (*out null,
// *out_len 0).
int generate_cert(const rsa_key_bytes &signing_key, const psX509Cert_t *tmpl, const rsa_key_bytes &public_key,
                  const char *subject, uint8_t **out, uint32_t *out_len);
