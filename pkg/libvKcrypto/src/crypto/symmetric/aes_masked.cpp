// Table-driven FIPS-197 AES whose key expansion and final round substitute
// bytes through the context's random mask, so that the addresses of those
// lookups do not follow the key and data bytes alone. The output is plain AES
// for every mask.
#include "crypto/symmetric/aes_tables.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"
#include "vkcrypto/symmetric.h"

#include <cstring>

using namespace vkc::aes;

namespace {

inline uint32_t byte_of(uint32_t w, int n)
{
    return (w >> (8 * n)) & 0xFF;
}

inline uint32_t bytes_to_word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2) << 16 |
           static_cast<uint32_t>(b3) << 24;
}

// Rounds for a key size in bits, 0 when the size is not an AES key size.
int rounds_for(uint32_t key_bits)
{
    switch (key_bits) {
    case 128:
        return 10;
    case 192:
        return 12;
    case 256:
        return 14;
    default:
        return 0;
    }
}

// SubWord through one mask byte for all four bytes.
uint32_t masked_sub_word(uint32_t w, uint8_t m)
{
    return bytes_to_word(masked_sub(static_cast<uint8_t>(byte_of(w, 0)), m),
                         masked_sub(static_cast<uint8_t>(byte_of(w, 1)), m),
                         masked_sub(static_cast<uint8_t>(byte_of(w, 2)), m),
                         masked_sub(static_cast<uint8_t>(byte_of(w, 3)), m));
}

// FIPS-197 key expansion; the j-th SubWord step uses mask byte 4 + 4j.
void expand_enc(psMaskedAesContext *ctx, const uint8_t *key, int nr)
{
    const int nk = nr - 6;
    const int words = 4 * (nr + 1);
    uint32_t *w = ctx->buf;
    for (int i = 0; i < nk; ++i)
        w[i] = vkbytes::load_le32(key + 4 * i);
    int step = 0;
    for (int i = nk; i < words; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // RotWord moves byte 1 to byte 0 of the little-endian word.
            temp = masked_sub_word((temp >> 8) | (temp << 24), ctx->mask[4 + 4 * step++]);
            temp ^= RCON[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            temp = masked_sub_word(temp, ctx->mask[4 + 4 * step++]);
        }
        w[i] = w[i - nk] ^ temp;
    }
    ctx->nr = nr;
}

// The cipher and the equivalent inverse cipher share one shape: output word c
// of a round takes row r from state word c + r (ShiftRows) or c - r
// (InvShiftRows), looked up in the forward or inverse round tables.
template <bool Inverse>
struct Direction {
    static constexpr int k1 = Inverse ? 3 : 1;  // source column offset of row 1
    static constexpr int k3 = Inverse ? 1 : 3;  // and of row 3
    static const RoundTables &tables() { return Inverse ? RT : FT; }
    static uint8_t sub(uint8_t x, uint8_t m) { return Inverse ? masked_inv_sub(x, m) : masked_sub(x, m); }
};

template <typename D, int C>
inline uint32_t round_word(const uint32_t s[4], const uint32_t *rk)
{
    const RoundTables &t = D::tables();
    return rk[C] ^ t[0][byte_of(s[C], 0)] ^ t[1][byte_of(s[(C + D::k1) & 3], 1)] ^
           t[2][byte_of(s[(C + 2) & 3], 2)] ^ t[3][byte_of(s[(C + D::k3) & 3], 3)];
}

// Output word c of the final round: each byte the masked substitution through
// mask byte 4 + 4c; the word mask c covers the low byte while the round key
// is added.
template <typename D, int C>
inline void final_word(uint8_t *out, const uint32_t s[4], const uint32_t *rk, const uint8_t *m)
{
    const uint8_t mc = m[4 + 4 * C];
    uint32_t w = bytes_to_word(D::sub(static_cast<uint8_t>(byte_of(s[C], 0)), mc),
                               D::sub(static_cast<uint8_t>(byte_of(s[(C + D::k1) & 3], 1)), mc),
                               D::sub(static_cast<uint8_t>(byte_of(s[(C + 2) & 3], 2)), mc),
                               D::sub(static_cast<uint8_t>(byte_of(s[(C + D::k3) & 3], 3)), mc));
    w ^= rk[C] ^ m[C];
    vkbytes::store_le32(out + 4 * C, w ^ m[C]);
}

template <bool Inverse>
void crypt_block(const psMaskedAesContext *ctx, const uint8_t in[16], uint8_t out[16])
{
    using D = Direction<Inverse>;
    const uint32_t *rk = ctx->buf;
    const uint8_t *m = ctx->mask;
    uint32_t s[4];
    for (int c = 0; c < 4; ++c) {
        // The mask bytes around the key addition cancel; they keep the state
        // words' low bytes masked while the key word is added.
        s[c] = vkbytes::load_le32(in + 4 * c) ^ m[c];
        s[c] ^= rk[c];
        s[c] ^= m[c];
    }
    rk += 4;
    for (int round = 1; round < ctx->nr; ++round, rk += 4) {
        const uint32_t t[4] = {round_word<D, 0>(s, rk), round_word<D, 1>(s, rk), round_word<D, 2>(s, rk),
                               round_word<D, 3>(s, rk)};
        for (int c = 0; c < 4; ++c)
            s[c] = t[c];
    }
    final_word<D, 0>(out, s, rk, m);
    final_word<D, 1>(out, s, rk, m);
    final_word<D, 2>(out, s, rk, m);
    final_word<D, 3>(out, s, rk, m);
}

}  // namespace

void psMaskedAesInit(psMaskedAesContext *ctx)
{
    std::memset(ctx, 0, sizeof *ctx);
}

void psMaskedAesFree(psMaskedAesContext *ctx)
{
    if (ctx != nullptr)
        memset_s(ctx, sizeof *ctx, 0, sizeof *ctx);
}

int psMaskedAesSetKeyEnc(psMaskedAesContext *ctx, const uint8_t *key, uint32_t key_bits)
{
    const int nr = rounds_for(key_bits);
    if (nr == 0)
        return PS_AES_KEY_SIZE_FAIL;
    expand_enc(ctx, key, nr);
    return 0;
}

// Equivalent inverse cipher: the encryption round keys in reverse order, the
// inner ones passed through InvMixColumns (RT of S[x] is InvMixColumns of x).
int psMaskedAesSetKeyDec(psMaskedAesContext *ctx, const uint8_t *key, uint32_t key_bits)
{
    const int nr = rounds_for(key_bits);
    if (nr == 0)
        return PS_AES_KEY_SIZE_FAIL;
    psMaskedAesContext enc;
    std::memcpy(enc.mask, ctx->mask, sizeof enc.mask);
    expand_enc(&enc, key, nr);

    uint32_t *rk = ctx->buf;
    const uint32_t *ek = enc.buf + 4 * nr;
    for (int c = 0; c < 4; ++c)
        *rk++ = ek[c];
    int lookup = 0;
    for (int round = nr - 1; round > 0; --round) {
        ek -= 4;
        for (int c = 0; c < 4; ++c) {
            uint32_t acc = 0;
            for (int n = 0; n < 4; ++n) {
                const uint8_t s =
                    masked_sub(static_cast<uint8_t>(byte_of(ek[c], n)), ctx->mask[1 + lookup++]);
                acc ^= RT[n][s];
            }
            *rk++ = acc;
        }
    }
    for (int c = 0; c < 4; ++c)
        *rk++ = enc.buf[c];
    ctx->nr = nr;
    memset_s(&enc, sizeof enc, 0, sizeof enc);
    return 0;
}

void psMaskedAesEncryptBlock(const psMaskedAesContext *ctx, const uint8_t in[16], uint8_t out[16])
{
    crypt_block<false>(ctx, in, out);
}

void psMaskedAesDecryptBlock(const psMaskedAesContext *ctx, const uint8_t in[16], uint8_t out[16])
{
    crypt_block<true>(ctx, in, out);
}

int psMaskedAesCryptBlock(const psMaskedAesContext *ctx, int mode, const uint8_t in[16], uint8_t out[16])
{
    if (mode == PS_AES_ENCRYPT)
        psMaskedAesEncryptBlock(ctx, in, out);
    else
        psMaskedAesDecryptBlock(ctx, in, out);
    return 0;
}

void psMaskedAesBlockEncrypt(const uint8_t *in, uint8_t *out, const void *key)
{
    psMaskedAesEncryptBlock(static_cast<const psMaskedAesContext *>(key), in, out);
}

void psMaskedAesBlockDecrypt(const uint8_t *in, uint8_t *out, const void *key)
{
    psMaskedAesDecryptBlock(static_cast<const psMaskedAesContext *>(key), in, out);
}
