// Scalar multiplication with a fixed window of signed odd digits.
//
// An odd k' (k, or k + n when k is even; both give the same multiple of a
// point of order n) is written as sum d_i 16^i with every d_i odd in [-15, 15].
// The product is then a fixed sequence: four doublings and one addition of a
// table entry per digit, the entry read by a scan of the whole table and
// negated by a mask, so neither the operations nor the memory accessed depend
// on the scalar; the complete formulas need no exception for equal, opposite
// or infinite points.
#include "crypto/math/secret_limbs.h"
#include "ecc_group.h"
#include "vkcrypto/core.h"

namespace ecc_detail {

namespace {

constexpr int window_bits = 4;
constexpr int table_size = 1 << (window_bits - 1);  // P, 3P, ..., 15P
constexpr int nibbles_per_limb = pstm_detail::kLimbBits<Limb> / window_bits;
// Digits of the largest k' (below 2n, ECC-521): ceil(522 / 4).
constexpr int max_digits = (521 + 1 + window_bits - 1) / window_bits;

}  // namespace

// digits[count - 1] ... digits[0] of k' as above; count windows cover k' < 2n.
void Group::recode(const Number &k, int8_t *digits, int count) const
{
    const int n = limbs_;
    Limb odd[max_limbs + 1] = {}, sum[max_limbs + 1] = {};
    for (int j = 0; j < n; ++j)
        odd[j] = k.v[j];
    sum[n] = pstm_detail::add_limbs(k.v, n, n_limbs_.v, n, sum);
    const Limb use_sum = ct::mask_of_bit(static_cast<Limb>(~k.v[0]));
    for (int j = 0; j <= n; ++j)
        odd[j] = ct::select(use_sum, sum[j], odd[j]);
    auto nibble = [&](int i) {
        return static_cast<int>((odd[i / nibbles_per_limb] >> (window_bits * (i % nibbles_per_limb))) & 0xF);
    };
    for (int i = 0; i + 1 < count; ++i)
        digits[i] = static_cast<int8_t>((nibble(i) | 1) - 16 * (1 - (nibble(i + 1) & 1)));
    digits[count - 1] = static_cast<int8_t>(nibble(count - 1) | 1);
    wipe(odd, max_limbs + 1);
    wipe(sum, max_limbs + 1);
}

// r = sign(digit) * table[(|digit| - 1) / 2], reading every entry.
void Group::select(const Point *table, int8_t digit, Point *r) const
{
    const int32_t d = digit;
    const int32_t negative = d >> 31;  // 0 or -1
    const Limb index = static_cast<Limb>(static_cast<uint32_t>(((d ^ negative) - negative - 1) >> 1));
    *r = Point{};
    for (int i = 0; i < table_size; ++i) {
        const Limb take = ct::mask_equal(static_cast<Limb>(i), index);
        for (int j = 0; j < limbs_; ++j) {
            r->x.v[j] |= table[i].x.v[j] & take;
            r->y.v[j] |= table[i].y.v[j] & take;
            r->z.v[j] |= table[i].z.v[j] & take;
        }
    }
    Number minus_y;
    fsub(Number{}, r->y, &minus_y);
    const Limb use_minus = ct::mask_of_bit(static_cast<Limb>(negative));
    for (int j = 0; j < limbs_; ++j)
        r->y.v[j] = ct::select(use_minus, minus_y.v[j], r->y.v[j]);
}

void Group::mul(const Number &k, const Point &pt, Point *r) const
{
    Point table[table_size], twice, acc, entry;
    table[0] = pt;
    dbl(pt, &twice);
    for (int i = 1; i < table_size; ++i)
        add(table[i - 1], twice, &table[i]);

    const int count = (order_bits_ + 1 + window_bits - 1) / window_bits;
    int8_t digits[max_digits];
    recode(k, digits, count);
    select(table, digits[count - 1], &acc);
    for (int i = count - 2; i >= 0; --i) {
        for (int b = 0; b < window_bits; ++b)
            dbl(acc, &acc);
        select(table, digits[i], &entry);
        add(acc, entry, &acc);
    }
    *r = acc;
    wipe(digits, max_digits);
    wipe(table, table_size);
    wipe(&acc);
    wipe(&entry);
}

}  // namespace ecc_detail
