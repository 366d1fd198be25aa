// The SHA-2 compression function (FIPS 180-4), shared by SHA-256 and SHA-512,
// which differ only in what P gives: the Word type, kRounds, the round
// constants kK[kRounds], the rotations of the rounds' sums (kSum0 of a, kSum1
// of e) and the two rotations and the shift of the schedule's kSigma0 and
// kSigma1. A block is 16 big-endian words.
#pragma once

#include <bit>
#include <cstdint>

#include "vkbytes/byte_order.h"

namespace vkc {

template <class P>
struct Sha2 {
    using Word = typename P::Word;
    static constexpr uint32_t kBlock = 16 * sizeof(Word);

    template <const int (&R)[3]>
    static Word sum(Word x)
    {
        return std::rotr(x, R[0]) ^ std::rotr(x, R[1]) ^ std::rotr(x, R[2]);
    }

    template <const int (&R)[3]>
    static Word sigma(Word x)
    {
        return std::rotr(x, R[0]) ^ std::rotr(x, R[1]) ^ (x >> R[2]);
    }

    static Word load(const unsigned char *p)
    {
        if constexpr (sizeof(Word) == 8)
            return vkbytes::load_be64(p);
        else
            return vkbytes::load_be32(p);
    }

    static void round(Word a, Word b, Word c, Word &d, Word e, Word f, Word g, Word &h, Word kw)
    {
        const Word t1 = h + sum<P::kSum1>(e) + (g ^ (e & (f ^ g))) + kw;
        const Word t2 = sum<P::kSum0>(a) + ((a & b) | (c & (a | b)));
        d += t1;
        h = t1 + t2;
    }

    // Eight rounds from round i, the working variables renamed instead of moved.
    static void eight_rounds(Word *s, const Word *w, unsigned i)
    {
        round(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], P::kK[i + 0] + w[i + 0]);
        round(s[7], s[0], s[1], s[2], s[3], s[4], s[5], s[6], P::kK[i + 1] + w[i + 1]);
        round(s[6], s[7], s[0], s[1], s[2], s[3], s[4], s[5], P::kK[i + 2] + w[i + 2]);
        round(s[5], s[6], s[7], s[0], s[1], s[2], s[3], s[4], P::kK[i + 3] + w[i + 3]);
        round(s[4], s[5], s[6], s[7], s[0], s[1], s[2], s[3], P::kK[i + 4] + w[i + 4]);
        round(s[3], s[4], s[5], s[6], s[7], s[0], s[1], s[2], P::kK[i + 5] + w[i + 5]);
        round(s[2], s[3], s[4], s[5], s[6], s[7], s[0], s[1], P::kK[i + 6] + w[i + 6]);
        round(s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[0], P::kK[i + 7] + w[i + 7]);
    }

    static void compress(Word *state, const unsigned char *p, uint32_t blocks)
    {
        for (; blocks > 0; --blocks, p += kBlock) {
            Word w[P::kRounds];
            for (unsigned i = 0; i < 16; ++i)
                w[i] = load(p + sizeof(Word) * i);
            for (unsigned i = 16; i < P::kRounds; ++i)
                w[i] = w[i - 16] + sigma<P::kSigma0>(w[i - 15]) + w[i - 7] + sigma<P::kSigma1>(w[i - 2]);
            Word s[8];
            for (unsigned i = 0; i < 8; ++i)
                s[i] = state[i];
            for (unsigned i = 0; i < P::kRounds; i += 8)
                eight_rounds(s, w, i);
            for (unsigned i = 0; i < 8; ++i)
                state[i] += s[i];
        }
    }
};

}  // namespace vkc
