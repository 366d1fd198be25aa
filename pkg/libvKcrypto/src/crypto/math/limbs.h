// Loops on little-endian limb arrays, written once for any limb width: the
// 32-bit digits of pstm_t, and the widest limb the compiler multiplies in one
// step, which the modular exponentiation runs on. Apart from the comparisons
// (compare_limbs, is_zero_limbs) no loop here branches on the values, so they
// serve the constant-time arithmetic too.
#pragma once

#include <cstdint>

#include "ct.h"
#include "vkcrypto/pstm.h"

namespace pstm_detail {

template <class L>
struct Wide;
template <>
struct Wide<uint32_t> {
    using type = uint64_t;
};
#ifdef __SIZEOF_INT128__
template <>
struct Wide<uint64_t> {
    using type = unsigned __int128;
};
using FastLimb = uint64_t;
#else
using FastLimb = uint32_t;
#endif

template <class L>
using WideOf = typename Wide<L>::type;
template <class L>
inline constexpr int kLimbBits = static_cast<int>(sizeof(L) * 8);

// Three-limb column accumulator of the comba products.
template <class L>
struct Column {
    L c0 = 0, c1 = 0, c2 = 0;

    void mac(L a, L b)
    {
        WideOf<L> t = static_cast<WideOf<L>>(a) * b + c0;
        c0 = static_cast<L>(t);
        WideOf<L> u = static_cast<WideOf<L>>(c1) + static_cast<L>(t >> kLimbBits<L>);
        c1 = static_cast<L>(u);
        c2 += static_cast<L>(u >> kLimbBits<L>);
    }
    void twice()
    {
        c2 = (c2 << 1) | (c1 >> (kLimbBits<L> - 1));
        c1 = (c1 << 1) | (c0 >> (kLimbBits<L> - 1));
        c0 <<= 1;
    }
    void add(const Column &o)
    {
        WideOf<L> t = static_cast<WideOf<L>>(c0) + o.c0;
        c0 = static_cast<L>(t);
        t = static_cast<WideOf<L>>(c1) + o.c1 + static_cast<L>(t >> kLimbBits<L>);
        c1 = static_cast<L>(t);
        c2 += o.c2 + static_cast<L>(t >> kLimbBits<L>);
    }
    // Emits the low limb and moves the carry down.
    L shift()
    {
        L out = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
        return out;
    }
};

// r[0 .. na+nb) = a * b; r must not overlap a or b; na, nb >= 1.
template <class L>
void mul_limbs(const L *a, int na, const L *b, int nb, L *r)
{
    Column<L> acc;
    for (int k = 0; k < na + nb - 1; ++k) {
        int lo = k < nb ? 0 : k - nb + 1;
        int hi = k < na ? k : na - 1;
        for (int i = lo; i <= hi; ++i)
            acc.mac(a[i], b[k - i]);
        r[k] = acc.shift();
    }
    r[na + nb - 1] = acc.c0;
}

// r[0 .. 2n) = a^2, each cross product computed once and doubled; n >= 1.
template <class L>
void sqr_limbs(const L *a, int n, L *r)
{
    Column<L> acc;
    for (int k = 0; k < 2 * n - 1; ++k) {
        Column<L> cross;
        int lo = k < n ? 0 : k - n + 1;
        for (int i = lo; i < k - i; ++i)
            cross.mac(a[i], a[k - i]);
        cross.twice();
        if ((k & 1) == 0)
            cross.mac(a[k / 2], a[k / 2]);
        acc.add(cross);
        r[k] = acc.shift();
    }
    r[2 * n - 1] = acc.c0;
}

// Compares two magnitudes of n limbs each: 1, 0 or -1.
template <class L>
int compare_limbs(const L *a, const L *b, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// r = a + b with na >= nb (b zero-extended); returns the carry out. r may be a or b.
template <class L>
L add_limbs(const L *a, int na, const L *b, int nb, L *r)
{
    L carry = 0;
    for (int i = 0; i < na; ++i) {
        WideOf<L> t = static_cast<WideOf<L>>(a[i]) + carry + (i < nb ? b[i] : 0);
        r[i] = static_cast<L>(t);
        carry = static_cast<L>(t >> kLimbBits<L>);
    }
    return carry;
}

// r = a - b with na >= nb (b zero-extended); returns the borrow out (1 when
// b > a). r may be a or b.
template <class L>
L sub_limbs(const L *a, int na, const L *b, int nb, L *r)
{
    L borrow = 0;
    for (int i = 0; i < na; ++i) {
        WideOf<L> d = static_cast<WideOf<L>>(a[i]) - (i < nb ? b[i] : 0) - borrow;
        r[i] = static_cast<L>(d);
        borrow = static_cast<L>(d >> kLimbBits<L>) & 1;
    }
    return borrow;
}

// r = r + (m & mask) over n limbs; returns the carry out.
template <class L>
L add_masked_limbs(L *r, const L *m, L mask, int n)
{
    L carry = 0;
    for (int i = 0; i < n; ++i) {
        WideOf<L> s = static_cast<WideOf<L>>(r[i]) + (m[i] & mask) + carry;
        r[i] = static_cast<L>(s);
        carry = static_cast<L>(s >> kLimbBits<L>);
    }
    return carry;
}

// v = top * 2^(bits * n) + v[0 .. n), below 2m, becomes v mod m: m is
// subtracted unless v is below it (a borrow without a top bit), the choice
// made by a mask. `scratch` holds n limbs.
template <class L>
void reduce_once_limbs(L *v, L top, const L *m, int n, L *scratch)
{
    L borrow = sub_limbs(v, n, m, n, scratch);
    L keep = ct::mask_of_bit(static_cast<L>(borrow & ~top));
    for (int i = 0; i < n; ++i)
        v[i] = ct::select(keep, v[i], scratch[i]);
}

// a = (a + top * 2^(bits * n)) / 2 for a top bit of 0 or 1.
template <class L>
void halve_limbs(L *a, int n, L top)
{
    for (int i = 0; i < n; ++i) {
        L next = i + 1 < n ? a[i + 1] : top;
        a[i] = static_cast<L>((a[i] >> 1) | (next << (kLimbBits<L> - 1)));
    }
}

template <class L>
bool is_zero_limbs(const L *a, int n)
{
    for (int i = 0; i < n; ++i) {
        if (a[i] != 0)
            return false;
    }
    return true;
}

// -1 / m0 mod 2^bits for an odd m0 (Newton's iteration doubles the correct bits).
template <class L>
L mont_rho_limb(L m0)
{
    L x = m0;  // correct to 3 bits: m0 * m0 = 1 mod 8
    for (int bits = 3; bits < kLimbBits<L>; bits *= 2)
        x *= static_cast<L>(2 - m0 * x);
    return static_cast<L>(0 - x);
}

// Montgomery reduction in place: t holds 2n + 1 limbs (top limb zero) with
// t < m * 2^(bits * n); afterwards t[n .. 2n] = t / 2^(bits * n) mod m (t[2n]
// zero), reduced below m by a subtraction that is always computed.
template <class L>
void mont_reduce_limbs(L *t, const L *m, int n, L rho)
{
    L top = 0;
    for (int i = 0; i < n; ++i) {
        L mu = t[i] * rho;
        L carry = 0;
        for (int j = 0; j < n; ++j) {
            WideOf<L> s = static_cast<WideOf<L>>(mu) * m[j] + t[i + j] + carry;
            t[i + j] = static_cast<L>(s);
            carry = static_cast<L>(s >> kLimbBits<L>);
        }
        WideOf<L> s = static_cast<WideOf<L>>(t[i + n]) + carry + top;
        t[i + n] = static_cast<L>(s);
        top = static_cast<L>(s >> kLimbBits<L>);
    }
    // The low n limbs are zero now and serve as the subtraction's room.
    reduce_once_limbs(t + n, top, m, n, t);
    t[2 * n] = 0;
}

// Limb count of `digits` 32-bit digits in limbs of type L.
template <class L>
constexpr int limbs_for_digits(int digits)
{
    constexpr int per = static_cast<int>(sizeof(L) / sizeof(pstm_digit));
    return (digits + per - 1) / per;
}

// Packs nd digits into nl limbs of type L (zero-extended).
template <class L>
void pack_digits(const pstm_digit *d, int nd, L *out, int nl)
{
    constexpr int per = static_cast<int>(sizeof(L) / sizeof(pstm_digit));
    for (int i = 0; i < nl; ++i) {
        L v = 0;
        for (int k = 0; k < per; ++k) {
            int idx = i * per + k;
            if (idx < nd)
                v |= static_cast<L>(d[idx]) << (PSTM_DIGIT_BITS * k);
        }
        out[i] = v;
    }
}

// Unpacks nl limbs into nl * (sizeof(L) / 4) digits.
template <class L>
void unpack_digits(const L *l, int nl, pstm_digit *out)
{
    constexpr int per = static_cast<int>(sizeof(L) / sizeof(pstm_digit));
    for (int i = 0; i < nl; ++i) {
        for (int k = 0; k < per; ++k)
            out[i * per + k] = static_cast<pstm_digit>(l[i] >> (PSTM_DIGIT_BITS * k));
    }
}

}  // namespace pstm_detail
