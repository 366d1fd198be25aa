// SHA-256 and SHA-224 (FIPS 180-4).
#include "vkcrypto/digest.h"

#include "md_buffer.h"

namespace {

using vkc::rotr32;

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kSha224Init[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

inline void round(uint32_t a, uint32_t b, uint32_t c, uint32_t &d, uint32_t e, uint32_t f, uint32_t g,
                  uint32_t &h, uint32_t kw)
{
    const uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + (g ^ (e & (f ^ g))) + kw;
    const uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}

// Eight rounds from round i, the working variables renamed instead of moved.
inline void eight_rounds(uint32_t *s, const uint32_t *w, unsigned i)
{
    round(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], K[i + 0] + w[i + 0]);
    round(s[7], s[0], s[1], s[2], s[3], s[4], s[5], s[6], K[i + 1] + w[i + 1]);
    round(s[6], s[7], s[0], s[1], s[2], s[3], s[4], s[5], K[i + 2] + w[i + 2]);
    round(s[5], s[6], s[7], s[0], s[1], s[2], s[3], s[4], K[i + 3] + w[i + 3]);
    round(s[4], s[5], s[6], s[7], s[0], s[1], s[2], s[3], K[i + 4] + w[i + 4]);
    round(s[3], s[4], s[5], s[6], s[7], s[0], s[1], s[2], K[i + 5] + w[i + 5]);
    round(s[2], s[3], s[4], s[5], s[6], s[7], s[0], s[1], K[i + 6] + w[i + 6]);
    round(s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[0], K[i + 7] + w[i + 7]);
}

void compress(uint32_t *state, const unsigned char *p, uint32_t blocks)
{
    for (; blocks > 0; --blocks, p += SHA256_BLOCK_SIZE) {
        uint32_t w[64];
        for (unsigned i = 0; i < 16; ++i)
            w[i] = vkc::load32_be(p + 4 * i);
        for (unsigned i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t s[8];
        for (unsigned i = 0; i < 8; ++i)
            s[i] = state[i];
        for (unsigned i = 0; i < 64; i += 8)
            eight_rounds(s, w, i);
        for (unsigned i = 0; i < 8; ++i)
            state[i] += s[i];
    }
}

void start(psDigestContext_t *ctx, const uint32_t *initial)
{
    if (!psAssert(ctx != NULL))
        return;
    psSha256_t &c = ctx->sha256;
    c.length = 0;
    c.curlen = 0;
    for (unsigned i = 0; i < 8; ++i)
        c.state[i] = initial[i];
}

} // namespace

void psSha256Init(psDigestContext_t *ctx)
{
    start(ctx, kSha256Init);
}

void psSha224Init(psDigestContext_t *ctx)
{
    start(ctx, kSha224Init);
}

void psSha256Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len)
{
    if (!psAssert(ctx != NULL && (data != NULL || len == 0)))
        return;
    vkc::md_update<SHA256_BLOCK_SIZE>(ctx->sha256, data, len, compress);
}

void psSha224Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len)
{
    psSha256Update(ctx, data, len);
}

int32_t psSha256Final(psDigestContext_t *ctx, unsigned char *out)
{
    if (!psAssert(ctx != NULL) || out == nullptr || ctx->sha256.curlen >= SHA256_BLOCK_SIZE)
        return PS_ARG_FAIL;
    psSha256_t &c = ctx->sha256;
    vkc::md_pad<SHA256_BLOCK_SIZE, 8, true>(c, compress);
    for (unsigned i = 0; i < 8; ++i)
        vkc::store32_be(out + 4 * i, c.state[i]);
    memset_s(ctx, sizeof *ctx, 0, sizeof *ctx);
    return SHA256_HASH_SIZE;
}

int32_t psSha224Final(psDigestContext_t *ctx, unsigned char *out)
{
    if (out == nullptr)
        return PS_ARG_FAIL;
    unsigned char full[SHA256_HASH_SIZE];
    const int32_t rc = psSha256Final(ctx, full);
    if (rc >= 0) {
        std::memcpy(out, full, SHA224_HASH_SIZE);
        memset_s(full, sizeof full, 0, sizeof full);
        return SHA224_HASH_SIZE;
    }
    return rc;
}
