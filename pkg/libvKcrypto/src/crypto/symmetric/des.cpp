// DES (FIPS 46-3) and 3DES EDE (SP 800-67): key schedules in the pre-shifted
// form of the round function below, which uses eight combined S-box and P tables.
#include "core/rotate.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/errors.h"
#include "vkcrypto/symmetric.h"

#include <array>

using vkc::rotl32;
using vkc::rotr32;

namespace {

// Bit positions count from 1 at the most significant bit, as in the standard.
constexpr std::array<uint8_t, 64> kIP = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr std::array<uint8_t, 32> kP = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

constexpr std::array<uint8_t, 56> kPC1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

constexpr std::array<uint8_t, 48> kPC2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

constexpr std::array<uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each four rows of sixteen.
constexpr uint8_t kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// out bit i (of n, from the top) = in bit table[i] (of in_bits, from the top).
template <std::size_t N>
constexpr uint64_t permute(uint64_t in, int in_bits, const std::array<uint8_t, N> &table)
{
    uint64_t out = 0;
    for (uint8_t pos : table)
        out = (out << 1) | ((in >> (in_bits - pos)) & 1);
    return out;
}

constexpr std::array<uint8_t, 64> inverse_of(const std::array<uint8_t, 64> &p)
{
    std::array<uint8_t, 64> inv{};
    for (int i = 0; i < 64; ++i)
        inv[p[i] - 1] = static_cast<uint8_t>(i + 1);
    return inv;
}
constexpr std::array<uint8_t, 64> kFP = inverse_of(kIP);

// SP[i][b]: S-box i+1 applied to the 6-bit group b, placed in its nibble and
// permuted by P.
constexpr std::array<std::array<uint32_t, 64>, 8> make_sp()
{
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 64; ++b) {
            const int row = ((b >> 4) & 2) | (b & 1);
            const int col = (b >> 1) & 15;
            const uint64_t nibble = static_cast<uint64_t>(kSbox[i][row * 16 + col]) << (28 - 4 * i);
            sp[i][b] = static_cast<uint32_t>(permute(nibble, 32, kP));
        }
    return sp;
}
constexpr auto kSP = make_sp();

// The round function f(R, K). The expansion E is never formed: the 6-bit
// group of S-box i (1..8) is the low 6 bits of R rotated right by 31 - 4i, and
// the subkey words hold the groups of S1, S3, S5, S7 (k0) and S2, S4, S6, S8
// (k1) in bits 24, 16, 8 and 0 of these rotations.
inline uint32_t feistel(uint32_t r, const uint32_t *k)
{
    uint32_t t = rotr32(r, 3) ^ k[0];
    uint32_t f = kSP[6][t & 63] ^ kSP[4][(t >> 8) & 63] ^ kSP[2][(t >> 16) & 63] ^ kSP[0][(t >> 24) & 63];
    t = rotl32(r, 1) ^ k[1];
    f ^= kSP[7][t & 63] ^ kSP[5][(t >> 8) & 63] ^ kSP[3][(t >> 16) & 63] ^ kSP[1][(t >> 24) & 63];
    return f;
}

// Encryption schedule of one 8-byte key (parity bits ignored by PC-1).
void key_schedule(const uint8_t *key, uint32_t sk[32])
{
    const uint64_t cd = permute(vkbytes::load_be64(key), 64, kPC1);
    uint32_t c = static_cast<uint32_t>(cd >> 28);
    uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const uint64_t k = permute(static_cast<uint64_t>(c) << 28 | d, 56, kPC2);
        uint32_t groups[8];
        for (int j = 0; j < 8; ++j)
            groups[j] = static_cast<uint32_t>(k >> (42 - 6 * j)) & 63;
        sk[2 * round] = groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
        sk[2 * round + 1] = groups[1] << 24 | groups[3] << 16 | groups[5] << 8 | groups[7];
    }
}

// Decryption uses the rounds in reverse order.
void reverse_schedule(const uint32_t enc[32], uint32_t dec[32])
{
    for (int round = 0; round < 16; ++round) {
        dec[2 * round] = enc[2 * (15 - round)];
        dec[2 * round + 1] = enc[2 * (15 - round) + 1];
    }
}

void expand_one(const uint8_t *key, uint32_t enc[32], uint32_t dec[32])
{
    key_schedule(key, enc);
    reverse_schedule(enc, dec);
}

// IP, 16 rounds per schedule (the halves swap after each group, which is what
// FP followed by IP between two DES operations amounts to), FP.
void des_rounds(const uint8_t *in, uint8_t *out, const uint32_t *const *schedules, int count)
{
    const uint64_t block = permute(vkbytes::load_be64(in), 64, kIP);
    uint32_t l = static_cast<uint32_t>(block >> 32);
    uint32_t r = static_cast<uint32_t>(block);
    for (int s = 0; s < count; ++s) {
        const uint32_t *k = schedules[s];
        for (int round = 0; round < 16; ++round, k += 2) {
            const uint32_t next = l ^ feistel(r, k);
            l = r;
            r = next;
        }
        const uint32_t t = l;
        l = r;
        r = t;
    }
    vkbytes::store_be64(out, permute(static_cast<uint64_t>(l) << 32 | r, 64, kFP));
}

void run(const uint8_t *in, uint8_t *out, const void *area, int first, int count)
{
    const auto *a = static_cast<const psDesSchedules *>(area);
    const uint32_t *schedules[3] = {a->sk[first], a->sk[first + 1], a->sk[first + 2]};
    des_rounds(in, out, schedules, count);
}

}  // namespace

int psDesKeyExpand(const uint8_t *key, uint32_t key_len, psDesSchedules *area)
{
    if (key == nullptr || area == nullptr)
        return PS_ARG_FAIL;
    if (key_len != 8)
        return PS_KEY_LENGTH_FAIL;
    expand_one(key, area->sk[0], area->sk[3]);
    return 0;
}

int psDes3KeyExpand(const uint8_t *key, uint32_t key_len, psDesSchedules *area)
{
    if (key == nullptr || area == nullptr)
        return PS_ARG_FAIL;
    if (key_len != 24 && key_len != 16)
        return PS_KEY_LENGTH_FAIL;
    const uint8_t *k1 = key;
    const uint8_t *k2 = key + 8;
    const uint8_t *k3 = key_len == 24 ? key + 16 : key;
    expand_one(k1, area->sk[0], area->sk[5]);
    expand_one(k2, area->sk[4], area->sk[1]);
    expand_one(k3, area->sk[2], area->sk[3]);
    return 0;
}

void psDesBlockEncrypt(const uint8_t *in, uint8_t *out, const void *area)
{
    run(in, out, area, 0, 1);
}

void psDesBlockDecrypt(const uint8_t *in, uint8_t *out, const void *area)
{
    run(in, out, area, 3, 1);
}

void psDes3BlockEncrypt(const uint8_t *in, uint8_t *out, const void *area)
{
    run(in, out, area, 0, 3);
}

void psDes3BlockDecrypt(const uint8_t *in, uint8_t *out, const void *area)
{
    run(in, out, area, 3, 3);
}
