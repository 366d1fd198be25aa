// Shared helpers of the block-cipher and mode tests: AES keys with an explicit
// mask, engines of the other shapes the modes take, and random splits.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "vkcrypto/modes.h"
#include "vkcrypto/symmetric.h"
#include "wycheproof.h"

namespace vktest {

// An AES context keyed with the given mask (all bytes equal to fill, or the
// explicit mask bytes), for encryption or decryption.
struct Aes {
    psMaskedAesContext ctx;

    Aes(const Bytes &key, bool encrypt, const Bytes &mask = Bytes(PS_AES_MASK_SIZE, 0))
    {
        psMaskedAesInit(&ctx);
        std::memcpy(ctx.mask, mask.data(), PS_AES_MASK_SIZE);
        const auto bits = static_cast<uint32_t>(key.size() * 8);
        const int rc = encrypt ? psMaskedAesSetKeyEnc(&ctx, key.data(), bits)
                               : psMaskedAesSetKeyDec(&ctx, key.data(), bits);
        EXPECT_EQ(rc, 0);
    }
    ~Aes() { psMaskedAesFree(&ctx); }
    Aes(const Aes &) = delete;
    Aes &operator=(const Aes &) = delete;
};

inline Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<unsigned char>(rng());
    return b;
}

// Cuts len into random pieces (some empty); the pieces add up to len.
inline std::vector<uint32_t> random_split(std::mt19937 &rng, uint32_t len, uint32_t unit = 1)
{
    std::vector<uint32_t> pieces;
    uint32_t left = len / unit;
    while (left > 0) {
        const uint32_t n = std::uniform_int_distribution<uint32_t>(0, std::min(left, 5u))(rng);
        pieces.push_back(n * unit);
        left -= n;
    }
    if (len % unit != 0)
        pieces.push_back(len % unit);
    return pieces;
}

// The CBC-callback shape over the AES block functions (key: a psMaskedAesContext
// keyed for the direction).
inline void aes_cbc(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                    int encrypt)
{
    if (encrypt)
        psCbcEncrypt128(in, out, len, key, ivec, psMaskedAesBlockEncrypt);
    else
        psCbcDecrypt128(in, out, len, key, ivec, psMaskedAesBlockDecrypt);
}

// The CTR stream-function shape over AES encryption, counting in 32 bits.
inline void aes_ctr_stream(const uint8_t *in, uint8_t *out, uint32_t blocks, const void *key,
                           const uint8_t counter[16])
{
    uint8_t ctr[16];
    uint8_t ks[16];
    std::memcpy(ctr, counter, 16);
    for (uint32_t b = 0; b < blocks; ++b) {
        psMaskedAesBlockEncrypt(ctr, ks, key);
        for (int i = 0; i < 16; ++i)
            out[16 * b + i] = in[16 * b + i] ^ ks[i];
        for (int i = 15; i >= 12 && ++ctr[i] == 0; --i) {
        }
    }
}

// The CCM stream-function shape over AES, one per direction.
template <bool Encrypt>
void aes_ccm_stream(const uint8_t *in, uint8_t *out, uint32_t blocks, const void *key, uint8_t counter[16],
                    uint8_t mac[16])
{
    uint8_t ctr[16];
    uint8_t ks[16];
    std::memcpy(ctr, counter, 16);
    auto mac_over = [&](const uint8_t *plain) {
        for (int i = 0; i < 16; ++i)
            mac[i] ^= plain[i];
        psMaskedAesBlockEncrypt(mac, mac, key);
    };
    for (uint32_t b = 0; b < blocks; ++b) {
        if (Encrypt)
            mac_over(in + 16 * b);
        psMaskedAesBlockEncrypt(ctr, ks, key);
        for (int i = 0; i < 16; ++i)
            out[16 * b + i] = in[16 * b + i] ^ ks[i];
        if (!Encrypt)
            mac_over(out + 16 * b);
        for (int i = 15; i >= 8 && ++ctr[i] == 0; --i) {
        }
    }
}

}  // namespace vktest
