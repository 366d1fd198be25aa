// The security manager's crypto helpers over the crypto provider: digests,
// RSA with keys given as big-endian byte strings, AES-CBC with PKCS#7 padding,
// a reader of DER RSA public keys and random bytes. Every helper checks its
// arguments first, logs each later failure as an error line and closes its
// provider handle on every path; an output buffer is the caller's only on
// success.
#pragma once

#include <cstdint>

#include "vkcrypto/rsa.h"

// An RSA key as big-endian byte strings, each buffer owned by the record
// (malloc). This layer fills only N and e; the other components are freed with
// the record.
struct rsa_key_byte_string {
    uint8_t *bytes;
    uint32_t length;
};
struct rsa_key_bytes {
    rsa_key_byte_string N;
    rsa_key_byte_string e;
    rsa_key_byte_string d;
    rsa_key_byte_string p;
    rsa_key_byte_string q;
    rsa_key_byte_string dP;
    rsa_key_byte_string dQ;
    rsa_key_byte_string qP;
};

// Digest algorithms of vk_digest.
enum : uint32_t {
    VK_DIGEST_MD5 = 1,
    VK_DIGEST_SHA1 = 2,
    VK_DIGEST_SHA224 = 3,
    VK_DIGEST_SHA256 = 4,
    VK_DIGEST_SHA384 = 5,
    VK_DIGEST_SHA512 = 6,
};

// Signature types of rsa_verify_data: PKCS#1 v1.5 with MD5, SHA-1, SHA-224,
// SHA-256, SHA-384, SHA-512 (0 to 5), PSS with SHA-1 to SHA-512 (6 to 10).
inline constexpr uint32_t VK_RSA_PKCS1_V15_SHA256 = 3;
// Encryption types of rsa_enc_data: raw, PKCS#1 v1.5, OAEP with SHA-1 to SHA-512 (0 to 6).

// AES algorithm and padding of aes_encrypt and aes_decrypt.
inline constexpr uint32_t VK_AES_CBC = 1;
inline constexpr uint32_t VK_PAD_PKCS7 = 1;

// The digest of len bytes, fed in 1 KiB pieces. *out_len: room on entry,
// digest length on return. 0; -1 bad arguments; -3 unknown algorithm; -4 the
// provider could not be opened or started; -5 update or finish failed.
int vk_digest(uint32_t alg, const void *data, uint32_t len, uint8_t *out, uint32_t *out_len);

// 0 when sig is a valid signature of data's digest; -1 null or empty data or
// signature; -2 missing N or e; -3 unknown type; -5 the provider could not be
// opened; -9 digest failure or invalid signature.
int rsa_verify_data(uint32_t type, rsa_key_bytes key, const void *data, uint32_t data_len, const uint8_t *sig,
                    uint32_t sig_len);
// Encrypts in under (N, e) into out (*out_len: room, then the modulus size).
// 0; -1, -2, -3, -5 as rsa_verify_data; -6 the encryption failed.
int rsa_enc_data(uint32_t type, rsa_key_bytes key, const void *in, uint32_t in_len, uint8_t *out,
                 uint32_t *out_len);
// Frees every buffer and zeroes every length: 0, -1 for null.
int rsa_key_bytes_free(rsa_key_bytes *key);

// N and e of a DER SubjectPublicKeyInfo. 0; -1 bad arguments or a malformed
// outer element; -2 a malformed inner element or no memory; the RSA reader's
// code otherwise. On failure the record holds nothing.
int parse_rsa_der_pubkey(const uint8_t *der, uint32_t len, rsa_key_bytes *key);

// N and e of the key into the record's empty N and e. 0, or -2 for a zero
// number or no memory (the record then holds nothing).
int rsa_public_key_bytes(const psRsaKey_t &rsa, rsa_key_bytes *key);

// Fills key from the byte strings whose length is not 0 (size = N_len).
// 0; -1, -2, -3 when the bytes of a non-zero N, e or d length are null; the
// big-integer reader's code when a number cannot be read (key then cleared).
int rsa_key_from_bytes(psRsaKey_t *key, const uint8_t *N, uint32_t N_len, const uint8_t *e, uint32_t e_len,
                       const uint8_t *d, uint32_t d_len);

// AES-CBC with PKCS#7 padding into a new buffer (free()) in *out. 0; -1 bad
// arguments; -2 key or IV refused; -3 unknown algorithm; -4 unknown padding;
// -5 the provider could not be opened; -6 (encrypt) / -7 (decrypt, also a bad
// padding) the cipher failed; -99 no memory.
int aes_encrypt(uint32_t alg, uint32_t padding, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                uint32_t iv_len, const uint8_t *in, uint32_t in_len, uint8_t **out, uint32_t *out_len);
int aes_decrypt(uint32_t alg, uint32_t padding, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                uint32_t iv_len, const uint8_t *in, uint32_t in_len, uint8_t **out, uint32_t *out_len);

// len bytes of the crypto library's generator: its result; -1 null or empty.
int random_bytes(uint8_t *buf, uint32_t len);
