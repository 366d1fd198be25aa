// The AES tables, computed at compile time from the field arithmetic of FIPS-197.
#include "crypto/symmetric/aes_tables.h"

namespace vkc::aes {
namespace {

constexpr uint8_t xtime(uint8_t a)
{
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (; b != 0; b >>= 1, a = xtime(a))
        if (b & 1)
            r ^= a;
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

// The S-box walks the field's multiplicative group along the powers of its
// generator 3: p runs through 3^i while q runs through 3^-i, so q is the
// inverse of p at every step, and the affine map of q is S[p]. One pass of
// 255 steps instead of an exponentiation per byte.
constexpr ByteTable make_sbox()
{
    ByteTable s{};
    s[0] = 0x63;
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ xtime(p));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80)
            q ^= 0x09;
        s[p] = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    return s;
}

constexpr ByteTable invert(const ByteTable &s)
{
    ByteTable r{};
    for (int x = 0; x < 256; ++x)
        r[s[x]] = static_cast<uint8_t>(x);
    return r;
}

// Written through raw pointers: 65536 entries at a few evaluation steps each
// stay well inside the compilers' default constant-evaluation limits.
constexpr MaskTable make_mask_table(const ByteTable &s)
{
    MaskTable t{};
    const uint8_t *in = s.data();
    uint8_t *out = t.data();
    for (int x = 0; x < 256; ++x)
        for (int m = 0; m < 256; ++m)
            *out++ = static_cast<uint8_t>(in[x] ^ in[x ^ m]);
    return t;
}

constexpr uint32_t column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3)
{
    return static_cast<uint32_t>(r0) | static_cast<uint32_t>(r1) << 8 | static_cast<uint32_t>(r2) << 16 |
           static_cast<uint32_t>(r3) << 24;
}

// Table r is table 0 rotated by r bytes: the same column entering from row r.
template <typename Column>
constexpr RoundTables make_round_tables(Column col)
{
    RoundTables t{};
    for (int x = 0; x < 256; ++x) {
        const uint32_t c = col(static_cast<uint8_t>(x));
        t[0][x] = c;
        for (int r = 1; r < 4; ++r)
            t[r][x] = (c << (8 * r)) | (c >> (32 - 8 * r));
    }
    return t;
}

constexpr std::array<uint8_t, 10> make_rcon()
{
    std::array<uint8_t, 10> r{};
    uint8_t v = 1;
    for (auto &e : r) {
        e = v;
        v = xtime(v);
    }
    return r;
}

}  // namespace

constexpr ByteTable S = make_sbox();
constexpr ByteTable Si = invert(S);
constexpr MaskTable T = make_mask_table(S);
constexpr MaskTable Ti = make_mask_table(Si);
constexpr RoundTables FT = make_round_tables([](uint8_t x) {
    const uint8_t s = S[x];
    return column(gf_mul(s, 2), s, s, gf_mul(s, 3));
});
constexpr RoundTables RT = make_round_tables([](uint8_t x) {
    const uint8_t s = Si[x];
    return column(gf_mul(s, 14), gf_mul(s, 9), gf_mul(s, 13), gf_mul(s, 11));
});
constexpr std::array<uint8_t, 10> RCON = make_rcon();

}  // namespace vkc::aes
