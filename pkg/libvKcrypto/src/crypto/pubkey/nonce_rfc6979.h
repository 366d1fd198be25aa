// Signature nonces derived per RFC 6979 from the private key and the hash with
// HMAC-DRBG, optionally hedged with fresh random input (RFC 6979 section 3.6),
// so that the nonce stays secret even when the random generator is weak.
#pragma once

#include <cstdint>

#include "vkcrypto/hmac.h"

namespace pubkey_detail {

// Bytes of an integer below 2^qbits.
inline uint32_t octets_for_bits(uint32_t qbits)
{
    return (qbits + 7) / 8;
}

// bits2int of RFC 6979: the leftmost qbits bits of `in` (all of it when it is
// shorter) as an integer, written big-endian into octets_for_bits(qbits) bytes.
// Also the truncation of a hash for DSA and ECDSA.
void bits_to_int(const unsigned char *in, uint32_t inLen, uint32_t qbits, unsigned char *out);

// The HMAC hash of the generator for a message hash of hashLen bytes: the same
// SHA-2 hash for 28, 32, 48 and 64 bytes, SHA-256 otherwise.
uint32_t nonce_hmac_size(uint32_t hashLen);

class NonceGenerator {
public:
    // x = int2octets(private key) and h = bits2octets(hash), each
    // octets_for_bits(qbits) bytes; extra may be empty.
    NonceGenerator(uint32_t hmacSize, uint32_t qbits, const unsigned char *x, const unsigned char *h,
                   const unsigned char *extra, uint32_t extraLen);
    NonceGenerator(const NonceGenerator &) = delete;
    NonceGenerator &operator=(const NonceGenerator &) = delete;
    ~NonceGenerator();

    int32_t status() const { return status_; }
    // The next candidate (octets_for_bits(qbits) bytes, below 2^qbits); the
    // caller accepts it only when 1 <= k < q.
    int32_t next(unsigned char *k);

private:
    void hmac_k(const unsigned char *a, uint32_t aLen, const unsigned char *sep, const unsigned char *x,
                const unsigned char *h, const unsigned char *extra, uint32_t extraLen, unsigned char *out);
    void update_key(unsigned char sep, const unsigned char *x, const unsigned char *h,
                    const unsigned char *extra, uint32_t extraLen);

    uint32_t hmacSize_;
    uint32_t qbits_;
    bool started_ = false;
    int32_t status_ = 0;
    unsigned char key_[SHA512_HASH_SIZE];
    unsigned char v_[SHA512_HASH_SIZE];
};

}  // namespace pubkey_detail
