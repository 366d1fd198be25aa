// The subject public key of a certificate.
#pragma once

#include <cstdint>

#include "vkcrypto/x509.h"

// SubjectPublicKeyInfo (RSA or EC) into the certificate's public key and
// pubKeyAlgorithm. 0; -31; -10 another algorithm; -8.
int32_t x509ParsePublicKey(void *pool, const unsigned char **pp, uint32_t len, psX509Cert_t *cert);
// Releases the body of an embedded public key and zeroes the wrapper.
void x509FreePublicKey(psPubKey_t *key);
