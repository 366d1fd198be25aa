// Shifts of big integers by digits and bits, doubling and halving.
#include <cstring>

#include "pstm_internal.h"

using namespace pstm_detail;

// Multiplies by 2^(32 * n). The limit is checked before anything changes, and a nonzero top digit
// stays on top, so no clamp is needed.
int32_t pstm_shift_left_digits(pstm_t *a, int32_t n)
{
    if (n <= 0 || a->used == 0)
        return PS_SUCCESS;
    if (a->used + n > PSTM_MAX_DIGITS)
        return PS_LIMIT_FAIL;
    int32_t rc = reserve(a, a->used + n);
    if (rc != PS_SUCCESS)
        return rc;
    // Source and destination overlap when n < used, hence memmove. The low digits are zeroed only
    // after they have been moved up.
    std::memmove(a->dp + n, a->dp, static_cast<size_t>(a->used) * sizeof(pstm_digit));
    std::memset(a->dp, 0, static_cast<size_t>(n) * sizeof(pstm_digit));
    a->used = static_cast<int16_t>(a->used + n);
    return PS_SUCCESS;
}

// Divides by 2^(32 * n), dropping the low digits. The sign is kept unless nothing remains; then
// the result is a non-negative zero.
void pstm_shift_right_digits(pstm_t *a, int32_t n)
{
    if (n <= 0)
        return;
    int32_t used = a->used;
    if (n >= used) {
        pstm_set_zero(a);
        return;
    }
    std::memmove(a->dp, a->dp + n, static_cast<size_t>(used - n) * sizeof(pstm_digit));
    std::memset(a->dp + used - n, 0, static_cast<size_t>(n) * sizeof(pstm_digit));
    a->used = static_cast<int16_t>(used - n);
}

// For the single digit 0x80000001 and n = 33, ds = 1 and bs = 1: digit 2 gets the carry 1, digit 1
// gets 2 and digit 0 becomes 0. A negative n counts as 0.
int32_t pstm_shift_left_bits(const pstm_t *a, int32_t n, pstm_t *c)
{
    if (n < 0)
        n = 0;
    int32_t na = a->used, oldUsed = c->used;
    if (na == 0)
        return pstm_assign(a, c);
    int32_t ds = n / PSTM_DIGIT_BITS, bs = n % PSTM_DIGIT_BITS;
    if (na + ds > PSTM_MAX_DIGITS)
        return PS_LIMIT_FAIL;
    // The extra digit takes the bits pushed out of the top one. The pointers are fetched after
    // this call, because growing c replaces a's array too when they are the same record.
    int32_t rc = reserve(c, na + ds + 1);
    if (rc != PS_SUCCESS)
        return rc;
    // Top down, so that c may be a.
    const pstm_digit *src = a->dp;
    pstm_digit *dst = c->dp;
    // Whole-digit shifts need their own branch, since shifting a 32-bit digit by 32 - 0 bits is
    // undefined.
    if (bs == 0) {
        dst[na + ds] = 0;
        for (int32_t i = na - 1; i >= 0; --i)
            dst[i + ds] = src[i];
    } else {
        dst[na + ds] = src[na - 1] >> (PSTM_DIGIT_BITS - bs);
        for (int32_t i = na - 1; i > 0; --i)
            dst[i + ds] = (src[i] << bs) | (src[i - 1] >> (PSTM_DIGIT_BITS - bs));
        dst[ds] = src[0] << bs;
    }
    // This has to follow the moves, because with c == a these positions still held source digits.
    for (int32_t i = 0; i < ds; ++i)
        dst[i] = 0;
    c->sign = a->sign;
    return finish(c, na + ds + 1, oldUsed);
}

// c = |a| >> n with a's sign, n >= 0; c may be a.
static int32_t shift_right_into(const pstm_t *a, int32_t n, pstm_t *c)
{
    int32_t na = a->used, oldUsed = c->used;
    int32_t ds = n / PSTM_DIGIT_BITS, bs = n % PSTM_DIGIT_BITS;
    if (ds >= na) {
        pstm_set_zero(c);
        return PS_SUCCESS;
    }
    int16_t sign = a->sign;
    int32_t rc = reserve(c, na - ds);
    if (rc != PS_SUCCESS)
        return rc;
    // Bottom up, so that c may be a.
    const pstm_digit *src = a->dp;
    pstm_digit *dst = c->dp;
    // Digits {6, 1} shifted by 1 give 3 | 0x80000000 and then 0, and finish() drops the empty top
    // digit.
    for (int32_t i = 0; i < na - ds; ++i) {
        pstm_digit lo = src[i + ds] >> bs;
        pstm_digit hi = (bs != 0 && i + ds + 1 < na) ? src[i + ds + 1] << (PSTM_DIGIT_BITS - bs) : 0;
        dst[i] = lo | hi;
    }
    c->sign = sign;
    return finish(c, na - ds, oldUsed);
}

// d = a mod 2^n, the low n bits of |a| with a's sign; n > 0.
static int32_t low_bits_into(const pstm_t *a, int32_t n, pstm_t *d)
{
    int32_t digits = (n + PSTM_DIGIT_BITS - 1) / PSTM_DIGIT_BITS;
    if (digits > a->used)
        digits = a->used;
    int32_t oldUsed = d->used;
    int32_t rc = reserve(d, digits);
    if (rc != PS_SUCCESS)
        return rc;
    for (int32_t i = 0; i < digits; ++i)
        d->dp[i] = a->dp[i];
    int32_t bs = n % PSTM_DIGIT_BITS;
    // For n = 40 two digits are kept and the upper one is masked with 0xff. A shorter a lies
    // wholly below 2^n and needs no mask.
    if (bs != 0 && digits == (n + PSTM_DIGIT_BITS - 1) / PSTM_DIGIT_BITS)
        d->dp[digits - 1] &= (pstm_digit{1} << bs) - 1;
    d->sign = a->sign;
    return finish(d, digits, oldUsed);
}

int32_t pstm_shift_right_bits(void *pool, const pstm_t *a, int32_t n, pstm_t *c, pstm_t *d)
{
    if (n <= 0) {
        if (d != nullptr)
            pstm_set_zero(d);
        return pstm_assign(a, c);
    }
    if (d == nullptr)
        return shift_right_into(a, n, c);
    // The remainder goes through a temporary, so that c or d may be a.
    Temp rem;
    int32_t rc = pstm_init_size(pool, &rem.v, static_cast<uint32_t>(a->used) + 1);
    if (rc == PS_SUCCESS)
        rc = low_bits_into(a, n, &rem.v);
    // The remainder has been saved by now, so c may overwrite a; d is written last.
    if (rc == PS_SUCCESS)
        rc = shift_right_into(a, n, c);
    if (rc == PS_SUCCESS)
        rc = pstm_assign(&rem.v, d);
    return rc;
}

int32_t pstm_double(const pstm_t *a, pstm_t *b)
{
    return pstm_shift_left_bits(a, 1, b);
}

// Rounds toward zero, as the magnitude is shifted and the sign kept: 7 gives 3 and -7 gives -3.
int32_t pstm_half(const pstm_t *a, pstm_t *b)
{
    return shift_right_into(a, 1, b);
}
