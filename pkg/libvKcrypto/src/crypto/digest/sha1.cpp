// SHA-1 (FIPS 180-4).
#include "vkcrypto/digest.h"

#include "core/rotate.h"
#include "md_buffer.h"
#include "vkbytes/byte_order.h"

namespace {

using vkc::rotl32;

constexpr uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

// Message schedule word i, kept in a ring of 16.
inline uint32_t word(uint32_t *w, unsigned i)
{
    // The first 16 words are the block itself. Later ones overwrite the slot of word i - 16, so i
    // must rise by one from call to call. For i = 16 the slots read are 13, 8, 2 and 0, and slot 0
    // is replaced.
    if (i < 16)
        return w[i];
    return w[i & 15] = rotl32(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
}

// Twenty rounds of one stage with its function f and constant k.
template <class F>
inline void stage(uint32_t *v, uint32_t *w, unsigned first, uint32_t k, F f)
{
    // Works on local copies and writes them back at the end, so that the next stage carries on
    // from v.
    uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
    for (unsigned i = first; i < first + 20; ++i) {
        const uint32_t next = rotl32(a, 5) + f(b, c, d) + e + k + word(w, i);
        e = d;
        d = c;
        c = rotl32(b, 30);
        b = a;
        a = next;
    }
    v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = e;
}

void compress(uint32_t *state, const unsigned char *p, uint32_t blocks)
{
    for (; blocks > 0; --blocks, p += SHA1_BLOCK_SIZE) {
        uint32_t w[16];
        for (unsigned i = 0; i < 16; ++i)
            w[i] = vkbytes::load_be32(p + 4 * i);
        uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
        // Takes the bit of c where b is 1 and the bit of d where b is 0.
        auto choose = [](uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); };
        auto parity = [](uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; };
        auto majority = [](uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); };
        stage(v, w, 0, 0x5a827999, choose);
        stage(v, w, 20, 0x6ed9eba1, parity);
        stage(v, w, 40, 0x8f1bbcdc, majority);
        stage(v, w, 60, 0xca62c1d6, parity);
        // Adding the state from before the rounds chains each block to the previous ones.
        for (unsigned i = 0; i < 5; ++i)
            state[i] += v[i];
    }
}

constexpr auto kContext = &psDigestContext_t::sha1;

}  // namespace

void psSha1Init(psDigestContext_t *ctx)
{
    vkc::md_start<kContext>(ctx, kInit);
}

void psSha1Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len)
{
    vkc::md_update<kContext>(ctx, data, len, compress);
}

int32_t psSha1Final(psDigestContext_t *ctx, unsigned char *out)
{
    // The length field takes 8 bytes and is big-endian. With 55 bytes buffered, the 0x80 marker
    // and the length still fit in the block; with 56, md_final compresses an extra block.
    return vkc::md_final<kContext, 8, true>(ctx, out, SHA1_HASH_SIZE, compress);
}
