// SM3 (GB/T 32905-2016).
#include "vkcrypto/digest.h"

#include <cstring>

#include "core/rotate.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"

namespace {

using vkc::rotl32;

constexpr uint32_t kInit[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                               0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

inline uint32_t p0(uint32_t x)
{
    return x ^ rotl32(x, 9) ^ rotl32(x, 17);
}

inline uint32_t p1(uint32_t x)
{
    return x ^ rotl32(x, 15) ^ rotl32(x, 23);
}

// Folds one 64-byte block at p into state: the message is expanded into w, 64 rounds run on a copy
// of the state, and the result is XORed back in.
void compress(uint32_t *state, const unsigned char *p)
{
    // Each round reads w[j + 4] as well as w[j], so the last round, j = 63, needs w[67] and the
    // array holds 68 words rather than 64.
    uint32_t w[68];
    for (unsigned j = 0; j < 16; ++j)
        w[j] = vkbytes::load_be32(p + 4 * j);
    for (unsigned j = 16; j < 68; ++j)
        w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl32(w[j - 3], 15)) ^ rotl32(w[j - 13], 7) ^ w[j - 6];

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (unsigned j = 0; j < 64; ++j) {
        // The first 16 rounds use another constant and plain XOR for both mixing functions; from
        // round 16 on, ff is the bitwise majority of a, b, c and gg picks f or g by the bits of e.
        const bool early = j < 16;
        const uint32_t t = early ? 0x79cc4519 : 0x7a879d8a;
        const uint32_t a12 = rotl32(a, 12);
        // j runs from 0 to 63, so rotl32 has to accept a count of 0 and counts of 32 and above;
        // SM3 takes them modulo 32.
        const uint32_t ss1 = rotl32(a12 + e + rotl32(t, j), 7);
        const uint32_t ss2 = ss1 ^ a12;
        const uint32_t ff = early ? (a ^ b ^ c) : ((a & b) | (a & c) | (b & c));
        const uint32_t gg = early ? (e ^ f ^ g) : ((e & f) | (~e & g));
        const uint32_t tt1 = ff + d + ss2 + (w[j] ^ w[j + 4]);
        const uint32_t tt2 = gg + h + ss1 + w[j];
        // The order of these moves matters: each variable is copied onward before it is
        // overwritten, and tt1 and tt2 were computed from the old values.
        d = c;
        c = rotl32(b, 9);
        b = a;
        a = tt1;
        h = g;
        g = rotl32(f, 19);
        f = e;
        e = p0(tt2);
    }
    // SM3 combines the old state with the round output by XOR, where SHA-256 uses addition.
    state[0] ^= a;
    state[1] ^= b;
    state[2] ^= c;
    state[3] ^= d;
    state[4] ^= e;
    state[5] ^= f;
    state[6] ^= g;
    state[7] ^= h;
}

}  // namespace

int32_t psSm3Init(psDigestContext_t *ctx)
{
    if (!psAssert(ctx != NULL))
        return PS_ARG_FAIL;
    psSm3_t &c = ctx->sm3;
    c.countLow = 0;
    c.countHigh = 0;
    for (unsigned i = 0; i < 8; ++i)
        c.state[i] = kInit[i];
    return 0;
}

int32_t psSm3Update(psDigestContext_t *ctx, const unsigned char *data, int32_t len)
{
    // An empty or negative length is answered with 1 before the pointers are looked at, so null
    // data is accepted with it; absorbed input returns 0.
    if (len <= 0)
        return 1;
    if (!psAssert(ctx != NULL && data != NULL))
        return PS_ARG_FAIL;
    psSm3_t &c = ctx->sm3;
    uint32_t left = static_cast<uint32_t>(len);
    // Taken before the count moves on, since it tells how many bytes of buf are waiting from
    // earlier calls.
    uint32_t fill = c.countLow % SM3_BLOCK_SIZE;
    const uint32_t low = c.countLow + left;
    // An unsigned sum that wrapped is smaller than its operand, which gives the carry: 0xFFFFFFF0
    // + 0x20 becomes 0x10, so countHigh goes up by one.
    c.countHigh += low < c.countLow;
    c.countLow = low;

    // Waiting bytes must be completed to a block first. With fill 60 and 10 new bytes, 4 go into
    // buf, the block is compressed and 6 are left.
    if (fill != 0) {
        const uint32_t room = SM3_BLOCK_SIZE - fill;
        if (left < room) {
            std::memcpy(c.buf + fill, data, left);
            return 0;
        }
        std::memcpy(c.buf + fill, data, room);
        compress(c.state, c.buf);
        data += room;
        left -= room;
    }
    for (; left >= SM3_BLOCK_SIZE; left -= SM3_BLOCK_SIZE, data += SM3_BLOCK_SIZE)
        compress(c.state, data);
    // Fewer than 64 bytes remain here; the next call finds their number again from countLow.
    std::memcpy(c.buf, data, left);
    return 0;
}

int32_t psSm3Final(psDigestContext_t *ctx, unsigned char *out)
{
    if (!psAssert(ctx != NULL) || out == nullptr)
        return PS_ARG_FAIL;
    psSm3_t &c = ctx->sm3;
    unsigned char length[8];
    // The bit length must be stored before padding, because psSm3Update also counts the padding
    // bytes. Multiplying by 8 pushes the top three bits of countLow into the high word.
    vkbytes::store_be32(length, c.countHigh * 8 + (c.countLow >> 29));
    vkbytes::store_be32(length + 4, c.countLow * 8);

    static const unsigned char padding[SM3_BLOCK_SIZE] = {0x80};
    const uint32_t used = c.countLow % SM3_BLOCK_SIZE;
    // Padding brings the total to 56 modulo 64, leaving 8 bytes for the length: 3 used bytes take
    // 53, 60 take 60. It is between 1 and 64, so the padding array is long enough and at least the
    // 0x80 byte goes in.
    const uint32_t pad = used < 56 ? 56 - used : 120 - used;
    psSm3Update(ctx, padding, static_cast<int32_t>(pad));
    psSm3Update(ctx, length, sizeof length);
    for (unsigned i = 0; i < 8; ++i)
        vkbytes::store_be32(out + 4 * i, c.state[i]);
    // Wipes the whole context, so it needs a new psSm3Init before further use; memset_s is
    // specified so that the clearing is not optimised away.
    memset_s(ctx, sizeof *ctx, 0, sizeof *ctx);
    return 0;
}
