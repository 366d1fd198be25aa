/*
 * Carries numbers between records, big-endian bytes and limb arrays of fixed width, and compares
 * them as masks. Values come in through load_limbs or bytes_to_limbs and leave through
 * limbs_to_bytes or one of the two store functions. Loops run over the width or buffer length, and
 * lengths are found by scanning every position with ct::select. Such a length passes through
 * ct::declassified before it is returned or branched on.
 */
#include "secret_limbs.h"

namespace pstm_detail {

namespace {

constexpr int digits_per_limb = static_cast<int>(sizeof(Limb) / sizeof(pstm_digit));
constexpr uint32_t limb_bytes = sizeof(Limb);

// Byte 0 is the least significant. Shifting instead of reading memory makes the result independent
// of the host's byte order.
unsigned char byte_of(const Limb *a, uint32_t k)
{
    return static_cast<unsigned char>(a[k / limb_bytes] >> (8 * (k % limb_bytes)));
}

}  // namespace

void load_limbs(const pstm_t *a, Limb *out, int n)
{
    const uint32_t used = static_cast<uint32_t>(a->used);
    for (int i = 0; i < n; ++i) {
        Limb v = 0;
        for (int k = 0; k < digits_per_limb; ++k) {
            const int idx = i * digits_per_limb + k;
            // The bound is alloc, not used: digits above used are read as well and then masked to
            // zero, so the loads do not follow the digit count.
            pstm_digit d = idx < a->alloc ? a->dp[idx] : 0;
            d &= ct::mask_less(static_cast<uint32_t>(idx), used);
            v |= static_cast<Limb>(d) << (PSTM_DIGIT_BITS * k);
        }
        out[i] = v;
    }
}

void bytes_to_limbs(const unsigned char *in, uint32_t len, Limb *out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = 0;
    const uint32_t room = static_cast<uint32_t>(n) * limb_bytes;
    // The last input byte is the least significant: {0x01, 0x02} makes limb 0 equal to 0x0102.
    for (uint32_t k = 0; k < len && k < room; ++k)
        out[k / limb_bytes] |= static_cast<Limb>(in[len - 1 - k]) << (8 * (k % limb_bytes));
}

void limbs_to_bytes(const Limb *a, int n, unsigned char *out, uint32_t len)
{
    const uint32_t room = static_cast<uint32_t>(n) * limb_bytes;
    for (uint32_t k = 0; k < len; ++k)
        out[len - 1 - k] = k < room ? byte_of(a, k) : 0;
}

// The last nonzero byte wins. For 0x0102 the length becomes 1, then 2, and the zero bytes above
// leave it at 2.
uint32_t public_byte_length(const Limb *a, int n)
{
    uint32_t len = 0;
    for (uint32_t k = 0; k < static_cast<uint32_t>(n) * limb_bytes; ++k)
        len = ct::select(ct::mask_nonzero(static_cast<uint32_t>(byte_of(a, k))), k + 1, len);
    return ct::declassified(len);
}

// The declaration comes first because the clamp inside store_limbs branches on the digits.
int32_t store_public(Limb *a, int n, pstm_t *c)
{
    ct::declassify(a, static_cast<size_t>(n) * sizeof(Limb));
    return store_limbs(a, n, PSTM_ZPOS, c);
}

int32_t store_secret(const Limb *a, int n, pstm_t *c)
{
    const int32_t digits = n * digits_per_limb;
    const int32_t oldUsed = c->used;
    int32_t rc = reserve(c, digits);
    if (rc != PS_SUCCESS)
        return rc;
    unpack_digits(a, n, c->dp);
    for (int32_t i = digits; i < oldUsed; ++i)
        c->dp[i] = 0;
    c->sign = PSTM_ZPOS;
    // Replaces the clamp of finish(), whose loop would stop at a point set by the value.
    settle_used(c, digits);
    return c->used > PSTM_MAX_DIGITS ? PS_LIMIT_FAIL : PS_SUCCESS;
}

void settle_used(pstm_t *a, int32_t digits)
{
    uint32_t used = 0;
    for (int32_t i = 0; i < digits; ++i)
        used = ct::select(ct::mask_nonzero(a->dp[i]), static_cast<uint32_t>(i + 1), used);
    a->used = static_cast<int16_t>(ct::declassified(used));
    if (a->used == 0)
        a->sign = PSTM_ZPOS;
}

// Subtracts b from a and keeps just the final borrow. For single limbs 2 and 3 the wide difference
// wraps, the borrow is 1 and the mask is all ones; equal values leave no borrow and give zero.
Limb less_mask(const Limb *a, const Limb *b, int n)
{
    Limb borrow = 0;
    for (int i = 0; i < n; ++i) {
        WideOf<Limb> d = static_cast<WideOf<Limb>>(a[i]) - b[i] - borrow;
        borrow = static_cast<Limb>(d >> kLimbBits<Limb>) & 1;
    }
    return ct::mask_of_bit(borrow);
}

// With n = 0 the result is all ones, which psDhGenSharedSecret relies on when its secret is a
// single limb.
Limb zero_mask(const Limb *a, int n)
{
    Limb any = 0;
    for (int i = 0; i < n; ++i)
        any |= a[i];
    return ct::mask_zero(any);
}

Limb equal_mask(const Limb *a, const Limb *b, int n)
{
    Limb diff = 0;
    for (int i = 0; i < n; ++i)
        diff |= a[i] ^ b[i];
    return ct::mask_zero(diff);
}

Limb in_open_range_mask(const Limb *v, const Limb *bound, int n)
{
    // Both masks are computed and joined with &, as && would branch on the first. v equal to bound
    // is outside the range.
    return static_cast<Limb>(~zero_mask(v, n) & less_mask(v, bound, n));
}

}  // namespace pstm_detail
