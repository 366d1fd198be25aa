// Key formats: PKCS#1 RSAPrivateKey, PKCS#8 PrivateKeyInfo (also encrypted
// with PBES2: PBKDF2 with HMAC-SHA-1 and DES-EDE3-CBC), PKCS#3 DH parameters,
// and the MD5 key derivation of password-protected keys. All input is DER.
#pragma once

#include <cstdint>

#include "vkcrypto/errors.h"
#include "vkcrypto/pstm.h"

struct psPubKey_t;

// PKCS#3 DH parameters.
struct psDhParams_t {
    void *pool;
    uint32_t size;  // bytes of p
    pstm_t p;
    pstm_t g;
};

// RSAPrivateKey (version 0) into a new RSA public-key wrapper using the CRT
// parts. 0; -8 when the wrapper cannot be made; -31 for anything else (then
// *pubKey is NULL).
int32_t pkcs1ParsePrivBin(void *pool, const unsigned char *buf, uint32_t size, psPubKey_t **pubKey);

// PrivateKeyInfo with an RSA or EC key into a new wrapper; with a password the
// input is an EncryptedPrivateKeyInfo, decrypted first (the input itself is
// never modified). 0; -1 malformed or wrongly decrypted; -10 unsupported key
// algorithm or curve; -31 malformed EC curve identifier.
int32_t pkcs8ParsePrivKey(void *pool, const unsigned char *buf, uint32_t size, const char *password,
                          psPubKey_t **pubKey);

// DHParameter SEQUENCE { p, g } that fills buf exactly, with p longer than 127
// bytes, into a new record. 0; -8; -31 (nothing left allocated).
int32_t pkcs3ParseDhParamBin(void *pool, const unsigned char *buf, uint32_t size, psDhParams_t **params);
// NULL allowed.
void pkcs3FreeDhParams(psDhParams_t *params);

// 24-byte DES-EDE3 key from a password and an 8-byte salt:
// key[0..15] = MD5(password || salt), key[16..23] = MD5(key[0..15] || password || salt)[0..7].
// 0; -6 for NULL arguments or an iteration count other than 1.
int32_t pkcs5KeyFromPassword(const unsigned char *password, uint32_t passwordLen, const unsigned char *salt,
                             int32_t iter, unsigned char *key);
