/*
 * Produces candidate signature nonces from an HMAC state made of a key and a chaining value. The
 * constructor mixes the private key, the hash and the extra input into that state in two rounds,
 * and next() then draws output blocks from it and cuts them to qbits bits. The HMAC calls share a
 * sticky status: after the first failure the later ones do nothing, and next() returns the error
 * without writing a candidate.
 */
#include "nonce_rfc6979.h"

#include <cstring>

#include "scoped.h"
#include "vkcrypto/core.h"

namespace pubkey_detail {

void bits_to_int(const unsigned char *in, uint32_t inLen, uint32_t qbits, unsigned char *out)
{
    // Shifting is needed only when `in` fills all rlen bytes and qbits is not a multiple of 8. For
    // qbits = 521 and 96 input bytes, take is 66 and the shift is 528 - 521 = 7.
    uint32_t rlen = octets_for_bits(qbits);
    uint32_t take = inLen < rlen ? inLen : rlen;
    std::memset(out, 0, rlen - take);
    std::memcpy(out + (rlen - take), in, take);
    if (8 * take <= qbits)
        return;
    unsigned shift = 8 * take - qbits;  // below 8
    // Runs from the last byte to the first, so that out[i - 1] still has its unshifted bits when
    // they move into out[i].
    for (uint32_t i = rlen; i-- > 0;) {
        unsigned hi = i > 0 ? out[i - 1] : 0;
        out[i] = static_cast<unsigned char>((out[i] >> shift) | (hi << (8 - shift)));
    }
}

uint32_t nonce_hmac_size(uint32_t hashLen)
{
    switch (hashLen) {
    case SHA224_HASH_SIZE:
    case SHA384_HASH_SIZE:
    case SHA512_HASH_SIZE:
        return hashLen;
    // A 20-byte hash, for one, gets the 32-byte HMAC.
    default:
        return SHA256_HASH_SIZE;
    }
}

NonceGenerator::NonceGenerator(uint32_t hmacSize, uint32_t qbits, const unsigned char *x,
                               const unsigned char *h, const unsigned char *extra, uint32_t extraLen)
    : hmacSize_(hmacSize), qbits_(qbits)
{
    std::memset(v_, 0x01, sizeof v_);
    std::memset(key_, 0x00, sizeof key_);
    update_key(0x00, x, h, extra, extraLen);
    update_key(0x01, x, h, extra, extraLen);
}

NonceGenerator::~NonceGenerator()
{
    memset_s(key_, sizeof key_, 0, sizeof key_);
    memset_s(v_, sizeof v_, 0, sizeof v_);
}

// out = HMAC_K(a || sep || x || h || extra); sep, x and h may be NULL.
void NonceGenerator::hmac_k(const unsigned char *a, uint32_t aLen, const unsigned char *sep,
                            const unsigned char *x, const unsigned char *h, const unsigned char *extra,
                            uint32_t extraLen, unsigned char *out)
{
    // Keeps the first error; a later success cannot hide it.
    if (status_ != 0)
        return;
    uint32_t rlen = octets_for_bits(qbits_);
    psHmacContext_t ctx;
    int32_t rc = psHmacSha2Init(&ctx, key_, hmacSize_, hmacSize_);
    if (rc == 0)
        rc = psHmacSha2Update(&ctx, a, aLen, hmacSize_);
    if (rc == 0 && sep != nullptr)
        rc = psHmacSha2Update(&ctx, sep, 1, hmacSize_);
    if (rc == 0 && x != nullptr)
        rc = psHmacSha2Update(&ctx, x, rlen, hmacSize_);
    if (rc == 0 && h != nullptr)
        rc = psHmacSha2Update(&ctx, h, rlen, hmacSize_);
    if (rc == 0 && extraLen > 0)
        rc = psHmacSha2Update(&ctx, extra, extraLen, hmacSize_);
    if (rc == 0)
        rc = psHmacSha2Final(&ctx, out, hmacSize_);
    memset_s(&ctx, sizeof ctx, 0, sizeof ctx);
    // Only a negative result counts as a failure.
    status_ = rc < 0 ? rc : 0;
}

// K = HMAC_K(V || sep || x || h || extra); V = HMAC_K(V).
void NonceGenerator::update_key(unsigned char sep, const unsigned char *x, const unsigned char *h,
                                const unsigned char *extra, uint32_t extraLen)
{
    hmac_k(v_, hmacSize_, &sep, x, h, extra, extraLen, key_);
    // Uses the key written by the line above, so the two calls cannot be swapped.
    hmac_k(v_, hmacSize_, nullptr, nullptr, nullptr, nullptr, 0, v_);
}

int32_t NonceGenerator::next(unsigned char *k)
{
    // A second call means that the caller refused the last candidate, so the state moves on first.
    // The first call must use the state just as the constructor left it.
    if (started_)
        update_key(0x00, nullptr, nullptr, nullptr, 0);
    started_ = true;
    uint32_t rlen = octets_for_bits(qbits_);
    // Rounded up: 66 bytes from a 32-byte HMAC take (66 + 31) / 32 = 3 blocks, 96 bytes in all.
    uint32_t blocks = (rlen + hmacSize_ - 1) / hmacSize_;
    WipedBytes t(static_cast<size_t>(blocks) * hmacSize_);
    for (uint32_t i = 0; i < blocks; ++i) {
        hmac_k(v_, hmacSize_, nullptr, nullptr, nullptr, nullptr, 0, v_);
        std::memcpy(t.data() + i * hmacSize_, v_, hmacSize_);
    }
    if (status_ == 0)
        bits_to_int(t.data(), static_cast<uint32_t>(t.bytes.size()), qbits_, k);
    return status_;
}

}  // namespace pubkey_detail
