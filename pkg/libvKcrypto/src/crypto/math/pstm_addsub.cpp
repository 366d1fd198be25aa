// Addition and subtraction of big integers.
#include "limbs.h"
#include "pstm_internal.h"

using namespace pstm_detail;

int32_t pstm_add_mag(const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    // The longer operand must come first, since add_limbs walks na digits and needs na >= nb.
    if (a->used < b->used)
        return pstm_add_mag(b, a, c);
    int32_t na = a->used, nb = b->used, oldUsed = c->used;
    // The extra digit takes the carry: 0xFFFFFFFF + 1 gives the digits 0 and 1.
    int32_t rc = reserve(c, na + 1);
    if (rc != PS_SUCCESS)
        return rc;
    // c may be a or b: reserve may have moved its digits, so read them now.
    c->dp[na] = add_limbs(a->dp, na, b->dp, nb, c->dp);
    c->sign = PSTM_ZPOS;
    return finish(c, na + 1, oldUsed);
}

// Needs |a| >= |b|, which signed_add ensures by comparing first; a larger b ends in PS_LIMIT_FAIL,
// through its digit count or the final borrow.
int32_t pstm_sub_mag(const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    if (a->used < b->used)
        return PS_LIMIT_FAIL;
    int32_t na = a->used, nb = b->used, oldUsed = c->used;
    int32_t rc = reserve(c, na);
    if (rc != PS_SUCCESS)
        return rc;
    if (sub_limbs(a->dp, na, b->dp, nb, c->dp) != 0)
        return PS_LIMIT_FAIL;  // |b| > |a|
    c->sign = PSTM_ZPOS;
    return finish(c, na, oldUsed);
}

// c = sa * |a| + sb * |b| for the signs sa, sb.
static int32_t signed_add(const pstm_t *a, int16_t sa, const pstm_t *b, int16_t sb, pstm_t *c)
{
    int32_t rc;
    int16_t sign;
    if (sa == sb) {
        sign = sa;
        rc = pstm_add_mag(a, b, c);
    } else if (pstm_compare_abs(a, b) >= 0) {
        sign = sa;
        rc = pstm_sub_mag(a, b, c);
    } else {
        // |b| is larger, so the operands swap and b's sign wins: 5 + (-7) takes 7 - 5 = 2 and
        // becomes -2.
        sign = sb;
        rc = pstm_sub_mag(b, a, c);
    }
    // The magnitude routines leave c positive, so the sign is set last. Zero stays positive,
    // because pstm_compare tests signs first and would rank a negative zero below zero.
    if (rc == PS_SUCCESS)
        c->sign = c->used == 0 ? PSTM_ZPOS : sign;
    return rc;
}

int32_t pstm_plus(const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    return signed_add(a, a->sign, b, b->sign, c);
}

int32_t pstm_minus(const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    int16_t negB = b->used == 0 ? PSTM_ZPOS : static_cast<int16_t>(b->sign ^ 1);
    return signed_add(a, a->sign, b, negB, c);
}

int32_t pstm_minus_digit(void *pool, const pstm_t *a, pstm_digit d, pstm_t *c)
{
    Temp t;
    int32_t rc = pstm_init_size(pool, &t.v, 4);
    if (rc != PS_SUCCESS)
        return rc;
    pstm_set_digit(&t.v, d);
    return pstm_minus(a, &t.v, c);
}

int32_t pstm_mul_digit(const pstm_t *a, pstm_digit d, pstm_t *c)
{
    int32_t na = a->used, oldUsed = c->used;
    int32_t rc = reserve(c, na + 1);
    if (rc != PS_SUCCESS)
        return rc;
    pstm_digit carry = 0;
    for (int32_t i = 0; i < na; ++i) {
        // The sum fits 64 bits: (2^32 - 1)^2 + (2^32 - 1) = (2^32 - 1) * 2^32. Digit i is read
        // before it is written, so c may be a.
        uint64_t t = static_cast<uint64_t>(a->dp[i]) * d + carry;
        c->dp[i] = static_cast<pstm_digit>(t);
        carry = static_cast<pstm_digit>(t >> 32);
    }
    c->dp[na] = carry;
    c->sign = a->sign;
    return finish(c, na + 1, oldUsed);
}
