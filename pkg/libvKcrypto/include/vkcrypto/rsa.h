// RSA of the crypto library: the key record, the raw transform, PKCS#1 v1.5
// padding for encryption and signatures, DigestInfo signing and recovery, and
// key generation.
#pragma once

#include <cstdint>

#include "vkcrypto/errors.h"
#include "vkcrypto/pstm.h"

struct psPubKey_t;

// The field order is shared with code that fills these records itself.
struct psRsaKey_t {
    pstm_t e;   // public exponent
    pstm_t d;   // private exponent
    pstm_t N;   // modulus
    pstm_t qP;  // q^-1 mod p
    pstm_t dP;  // d mod (p - 1)
    pstm_t dQ;  // d mod (q - 1)
    pstm_t p;
    pstm_t q;
    uint32_t size;      // modulus length in bytes
    int32_t optimized;  // 1: the private operation uses p, q, dP, dQ and qP
    void *pool;
};

// Transform directions of psRsaTransform and block types of the padding.
inline constexpr int32_t PS_RSA_PUBLIC = 1;
inline constexpr int32_t PS_RSA_PRIVATE = 2;
inline constexpr int32_t PKCS1_SIGNATURE_BLOCK = 1;   // 00 01 FF..FF 00 message
inline constexpr int32_t PKCS1_ENCRYPTION_BLOCK = 2;  // 00 02 random non-zero 00 message

// Raw RSA: out = in^e mod N (public) or in^d mod N (private, blinded and checked
// against the public key). The result fills the first key->size bytes of out,
// left-padded with zeros; *outlen holds the room on entry and the size on return.
// 0; -6 NULL argument; -9 input not below N; -1 any other failure.
int32_t psRsaTransform(void *pool, const unsigned char *in, uint32_t inlen, unsigned char *out,
                       uint32_t *outlen, const psRsaKey_t *key, int32_t type);

// Pad to the key size (block type 1 or 2) and transform. The key size, or
// -6 when outlen is below it, the padding's code, or -1.
int32_t psRsaPrivateEncrypt(void *pool, const psRsaKey_t *key, const unsigned char *in, uint32_t inlen,
                            unsigned char *out, uint32_t outlen, void *data);
int32_t psRsaPublicEncrypt(void *pool, const psRsaKey_t *key, const unsigned char *in, uint32_t inlen,
                           unsigned char *out, uint32_t outlen, void *data);

// Transform in place over in (which must hold exactly the key size, else -6;
// it is overwritten also on failure) and unpad into out. The message length or
// a negative code.
int32_t psRsaPrivateDecrypt(void *pool, const psRsaKey_t *key, unsigned char *in, uint32_t inlen,
                            unsigned char *out, uint32_t outlen, void *data);
int32_t psRsaPublicDecrypt(void *pool, const psRsaKey_t *key, unsigned char *in, uint32_t inlen,
                           unsigned char *out, uint32_t outlen, void *data);

// Recovers the digest of a 20-, 32- or 48-byte hash from a PKCS#1 v1.5
// signature into hash (the signature itself is not changed). The signature
// block must be exactly the encoding of a DigestInfo of the hash named by
// hashLen. hashLen; the decryption's negative code; -8 out of memory; -1
// for any other failure.
int32_t psRsaVerifyDigest(void *pool, const psPubKey_t *pubKey, const unsigned char *sig, uint32_t sigLen,
                          unsigned char *hash, uint32_t hashLen, void *data);
// Signs the DigestInfo of a 20-, 32- or 48-byte digest (-10 for another length).
// The key size or the signing code.
int32_t psRsaSignDigest(void *pool, const psPubKey_t *pubKey, const unsigned char *hash, uint32_t hashLen,
                        unsigned char *out, uint32_t outlen, void *data);

// Clears every integer of the key and frees the record.
void psRsaReleaseKey(psRsaKey_t *key);

// A new key pair of `bits` bits with public exponent e into *key. 0; -6 for
// bits below 128, e below 3, a NULL key or a generator failure; -7 when the
// random source cannot be seeded.
int32_t psRsaGenerateKey(void *pool, psRsaKey_t *key, uint32_t bits, int32_t e);

// PKCS#1 v1.5 block of outlen bytes around in. outlen; -9 when fewer than 8
// padding bytes fit; -6 for a bad type; -7 when the random source fails.
int32_t pkcs1PadBlock(const unsigned char *in, uint32_t inlen, unsigned char *out, uint32_t outlen,
                      int32_t type, void *data);
// The message of a PKCS#1 v1.5 block. Its length; -1 for a malformed block
// (header, padding of fewer than 8 bytes or a type-1 padding byte other than
// 0xFF), -9 for a missing separator or a message longer than outlen. A type-2
// block is checked in constant time and every failure is -1.
int32_t pkcs1UnpadBlock(const unsigned char *in, uint32_t inlen, unsigned char *out, uint32_t outlen,
                        int32_t type);
