#include "crypto/symmetric/modes/ghash.h"

#include "vkbytes/byte_order.h"

#include <array>

namespace vkc::gcm {
namespace {

// Carry-less product of i and 0x1C2, shifted left by 4: the reduction of the
// four bits that a shift by 4 pushes out of the low end.
constexpr std::array<uint16_t, 16> make_rem_4bit()
{
    std::array<uint16_t, 16> r{};
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t p = 0;
        for (int b = 0; b < 4; ++b)
            if (i & (1u << b))
                p ^= 0x1C2u << b;
        r[i] = static_cast<uint16_t>(p << 4);
    }
    return r;
}
constexpr std::array<uint16_t, 16> kRem4bit = make_rem_4bit();
static_assert(kRem4bit[1] == 0x1C20);

constexpr uint64_t kReduce = 0xE100000000000000ULL;

}  // namespace

void build_table(psGcmContext *ctx)
{
    uint64_t hi = vkbytes::load_be64(ctx->H);
    uint64_t lo = vkbytes::load_be64(ctx->H + 8);
    ctx->Htable[0][0] = 0;
    ctx->Htable[0][1] = 0;
    ctx->Htable[8][0] = hi;
    ctx->Htable[8][1] = lo;
    // Halving the index multiplies by x: a right shift in this bit order,
    // reduced without a branch on the key-derived bit.
    for (int i = 4; i > 0; i >>= 1) {
        const uint64_t carry = lo & 1;
        lo = (hi << 63) | (lo >> 1);
        hi = (hi >> 1) ^ (kReduce & (0 - carry));
        ctx->Htable[i][0] = hi;
        ctx->Htable[i][1] = lo;
    }
    for (int i = 2; i <= 8; i <<= 1)
        for (int j = 1; j < i; ++j) {
            ctx->Htable[i + j][0] = ctx->Htable[i][0] ^ ctx->Htable[j][0];
            ctx->Htable[i + j][1] = ctx->Htable[i][1] ^ ctx->Htable[j][1];
        }
}

// Nibble by nibble from the last byte to the first (low nibble, then high):
// z = z * x^4 + nibble * H. Read as two big-endian words, that order is the
// low word's nibbles from the least significant up, then the high word's.
void mult_h(const psGcmContext *ctx, uint8_t x[16])
{
    uint64_t words[2] = {vkbytes::load_be64(x + 8), vkbytes::load_be64(x)};
    uint64_t zh = ctx->Htable[words[0] & 0x0F][0];
    uint64_t zl = ctx->Htable[words[0] & 0x0F][1];
    words[0] >>= 4;
    int first = 1;
    for (uint64_t w : words) {
        for (int n = first; n < 16; ++n, w >>= 4) {
            const uint32_t rem = static_cast<uint32_t>(zl & 0x0F);
            zl = (zh << 60) | (zl >> 4);
            zh = (zh >> 4) ^ (static_cast<uint64_t>(kRem4bit[rem]) << 48);
            zh ^= ctx->Htable[w & 0x0F][0];
            zl ^= ctx->Htable[w & 0x0F][1];
        }
        first = 0;
    }
    vkbytes::store_be64(x, zh);
    vkbytes::store_be64(x + 8, zl);
}

}  // namespace vkc::gcm
