// Scalar multiplication with a fixed window of signed odd digits.
//
// An odd k' (k, or k + n when k is even; both give the same multiple of a
// point of order n) is written as sum d_i 16^i with every d_i odd in [-15, 15].
// The product is then a fixed sequence: four doublings and one addition of a
// table entry per digit, the entry read by a scan of the whole table and
// negated by a mask, so neither the operations nor the memory accessed depend
// on the scalar.
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "ecc_group.h"

namespace ecc_detail {

namespace {

// All ones when a == b, else 0, without a branch.
pstm_digit mask_equal(uint32_t a, uint32_t b)
{
    uint32_t diff = a ^ b;
    return static_cast<pstm_digit>(((diff | (0u - diff)) >> 31) - 1u);
}

pstm_digit digit_at(const pstm_t *a, int32_t j)
{
    return j < a->used ? a->dp[j] : 0;
}

}  // namespace

// digits[count - 1] ... digits[0] of k' as above; count windows cover k' < 2n.
void Group::recode(const pstm_t *k, int8_t *digits, int count)
{
    ScopedInt kn;
    alloc(&kn.v);
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_add_mag(k, &n_.v, &kn.v));
    if (status_ != PS_SUCCESS)
        return;
    pstm_digit useSum = static_cast<pstm_digit>((digit_at(k, 0) & 1u) ^ 1u) * ~pstm_digit{0};
    std::vector<uint8_t> nibbles(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        int32_t j = i / 8;
        pstm_digit word = (digit_at(k, j) & ~useSum) | (digit_at(&kn.v, j) & useSum);
        nibbles[i] = static_cast<uint8_t>((word >> (4 * (i % 8))) & 0xF);
    }
    for (int i = 0; i + 1 < count; ++i) {
        int d = (nibbles[i] | 1) - 16 * (1 - (nibbles[i + 1] & 1));
        digits[i] = static_cast<int8_t>(d);
    }
    digits[count - 1] = static_cast<int8_t>(nibbles[count - 1] | 1);
    for (uint8_t &n : nibbles)
        n = 0;
}

// r = sign(digit) * table[(|digit| - 1) / 2], reading every entry.
void Group::select(const JPoint *table, int8_t digit, JPoint *r)
{
    if (status_ != PS_SUCCESS)
        return;
    int32_t d = digit;
    int32_t negative = d >> 31;  // 0 or -1
    uint32_t index = static_cast<uint32_t>(((d ^ negative) - negative - 1) >> 1);
    for (ScopedInt JPoint::*coord : {&JPoint::x, &JPoint::y, &JPoint::z}) {
        pstm_t *out = &(r->*coord).v;
        for (int32_t j = 0; j < digits_; ++j) {
            pstm_digit acc = 0;
            for (uint32_t i = 0; i < kTableSize; ++i)
                acc |= digit_at(&(table[i].*coord).v, j) & mask_equal(i, index);
            out->dp[j] = acc;
        }
        out->used = static_cast<int16_t>(digits_);
        pstm_trim(out);
    }
    // -y = p - y; y is never 0 on these curves of odd prime order.
    pstm_t *neg = &t_[0].v;
    check(pstm_sub_mag(&p_.v, &r->y.v, neg));
    if (status_ != PS_SUCCESS)
        return;
    pstm_digit useNeg = static_cast<pstm_digit>(negative);
    pstm_t *y = &r->y.v;
    for (int32_t j = 0; j < digits_; ++j)
        y->dp[j] = (digit_at(y, j) & ~useNeg) | (digit_at(neg, j) & useNeg);
    y->used = static_cast<int16_t>(digits_);
    pstm_trim(y);
}

void Group::mul(const pstm_t *k, const JPoint &pt, JPoint *r)
{
    if (status_ != PS_SUCCESS)
        return;
    if (k->sign != PSTM_ZPOS || pstm_compare(k, &n_.v) >= 0) {
        check(PS_ARG_FAIL);
        return;
    }
    JPoint table[kTableSize], twice, acc, entry;
    for (JPoint *q : {&twice, &acc, &entry})
        alloc(q);
    for (JPoint &q : table)
        alloc(&q);
    copy(pt, &table[0]);
    dbl(pt, &twice);
    for (int i = 1; i < kTableSize; ++i)
        add(table[i - 1], twice, &table[i]);

    int count = (pstm_bit_length(&n_.v) + 1 + kWindowBits - 1) / kWindowBits;
    std::vector<int8_t> digits(static_cast<size_t>(count));
    recode(k, digits.data(), count);
    select(table, digits[count - 1], &acc);
    for (int i = count - 2; i >= 0; --i) {
        for (int b = 0; b < kWindowBits; ++b)
            dbl(acc, &acc);
        select(table, digits[i], &entry);
        add(acc, entry, &acc);
    }
    for (int8_t &d : digits)
        d = 0;
    copy(acc, r);
}

}  // namespace ecc_detail
