// Loading a curve for one operation, and its field arithmetic modulo p in the
// Montgomery domain (a value a is held as a * R mod p, R = 2^(32 * digits of p)).
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ecc_group.h"
#include "vkcrypto/core.h"

namespace ecc_detail {

namespace {

// Digits of the largest prime of the table (ECC-521), with one to spare.
constexpr int32_t max_field_digits = 18;
using Digits = pstm_digit[max_field_digits];

}  // namespace

Group::Group(const psEccCurve_t *curve) : curve_(curve)
{
    if (curve == nullptr) {
        status_ = PS_UNSUPPORTED_FAIL;
        return;
    }
    read_constant(curve->prime, &p_.v);
    if (status_ != PS_SUCCESS)
        return;
    digits_ = p_.v.used;
    if (digits_ > max_field_digits) {
        check(PS_UNSUPPORTED_FAIL);
        return;
    }
    check(pstm_mont_rho(&p_.v, &rho_));
    // Products and reductions need 2 * digits + 1 digits; one more for carries.
    scratchBytes_ = static_cast<uint32_t>(2 * digits_ + 2) * sizeof(pstm_digit);
    scratch_ = static_cast<pstm_digit *>(std::calloc(1, scratchBytes_));
    if (scratch_ == nullptr)
        check(PS_MEM_FAIL);
    for (ScopedInt *num : {&n_, &r2_, &one_, &a_, &b_})
        alloc(&num->v);
    for (ScopedInt &t : t_)
        alloc(&t.v);
    read_constant(curve->order, &n_.v);
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_mont_norm(&one_.v, &p_.v));
    check(pstm_mul_mod(nullptr, &one_.v, &one_.v, &p_.v, &r2_.v));
    if (!curve->isOptimized) {
        read_constant(curve->A, &t_[0].v);
        to_mont(&t_[0].v, &a_.v);
    }
    read_constant(curve->B, &t_[0].v);
    to_mont(&t_[0].v, &b_.v);
}

Group::~Group()
{
    if (scratch_ != nullptr) {
        memset_s(scratch_, scratchBytes_, 0, scratchBytes_);
        std::free(scratch_);
    }
}

void Group::check(int32_t rc)
{
    if (rc != PS_SUCCESS && status_ == PS_SUCCESS)
        status_ = rc;
}

void Group::read_constant(const char *hex, pstm_t *a)
{
    if (status_ != PS_SUCCESS)
        return;
    check(psEccReadHexInt(nullptr, a, hex, static_cast<int32_t>(std::strlen(hex))));
}

void Group::alloc(pstm_t *a)
{
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_init_size(nullptr, a, static_cast<uint32_t>(2 * digits_ + 2)));
}

void Group::alloc(JPoint *pt)
{
    alloc(&pt->x.v);
    alloc(&pt->y.v);
    alloc(&pt->z.v);
}

void Group::fmul(const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_product(nullptr, a, b, c, scratch_, scratchBytes_));
    check(pstm_mont_reduce(nullptr, c, &p_.v, rho_, scratch_, scratchBytes_));
}

void Group::fsqr(const pstm_t *a, pstm_t *c)
{
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_square(nullptr, a, c, scratch_, scratchBytes_));
    check(pstm_mont_reduce(nullptr, c, &p_.v, rho_, scratch_, scratchBytes_));
}

namespace {

void load_digits(const pstm_t *a, int32_t n, pstm_digit *out)
{
    for (int32_t j = 0; j < n; ++j)
        out[j] = j < a->used ? a->dp[j] : 0;
}

// r = a + b (mask all ones) or a (mask 0) over n digits; returns the carry out.
pstm_digit add_masked(const pstm_digit *a, const pstm_digit *b, pstm_digit mask, int32_t n, pstm_digit *r)
{
    uint64_t carry = 0;
    for (int32_t j = 0; j < n; ++j) {
        carry += static_cast<uint64_t>(a[j]) + (b[j] & mask);
        r[j] = static_cast<pstm_digit>(carry);
        carry >>= 32;
    }
    return static_cast<pstm_digit>(carry);
}

// r = a - b over n digits; returns the borrow out (1 when b > a).
pstm_digit sub_digits(const pstm_digit *a, const pstm_digit *b, int32_t n, pstm_digit *r)
{
    uint64_t borrow = 0;
    for (int32_t j = 0; j < n; ++j) {
        uint64_t d = static_cast<uint64_t>(a[j]) - b[j] - borrow;
        r[j] = static_cast<pstm_digit>(d);
        borrow = (d >> 32) & 1;
    }
    return static_cast<pstm_digit>(borrow);
}

void store_field(const pstm_digit *v, int32_t n, pstm_t *c)
{
    for (int32_t j = 0; j < n; ++j)
        c->dp[j] = v[j];
    for (int32_t j = n; j < c->used; ++j)
        c->dp[j] = 0;
    c->used = static_cast<int16_t>(n);
    c->sign = PSTM_ZPOS;
    pstm_trim(c);
}

}  // namespace

// Modular addition and subtraction on the fixed number of digits of p, without
// branches on the values: both results are computed and one is kept by a mask.
void Group::fadd(const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    if (status_ != PS_SUCCESS)
        return;
    Digits x, y, sum, reduced;
    load_digits(a, digits_, x);
    load_digits(b, digits_, y);
    pstm_digit carry = add_masked(x, y, ~pstm_digit{0}, digits_, sum);
    pstm_digit borrow = sub_digits(sum, p_.v.dp, digits_, reduced);
    // Keep sum - p unless the sum is below p (a borrow without a carry).
    pstm_digit keepSum = static_cast<pstm_digit>(0) - (borrow & ~carry & 1);
    for (int32_t j = 0; j < digits_; ++j)
        reduced[j] = (sum[j] & keepSum) | (reduced[j] & ~keepSum);
    store_field(reduced, digits_, c);
}

void Group::fsub(const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    if (status_ != PS_SUCCESS)
        return;
    Digits x, y, diff;
    load_digits(a, digits_, x);
    load_digits(b, digits_, y);
    pstm_digit borrow = sub_digits(x, y, digits_, diff);
    add_masked(diff, p_.v.dp, static_cast<pstm_digit>(0) - borrow, digits_, diff);
    store_field(diff, digits_, c);
}

void Group::to_mont(const pstm_t *a, pstm_t *c)
{
    fmul(a, &r2_.v, c);
}

void Group::from_mont(const pstm_t *a, pstm_t *c)
{
    copy(a, c);
    if (status_ == PS_SUCCESS)
        check(pstm_mont_reduce(nullptr, c, &p_.v, rho_, scratch_, scratchBytes_));
}

// c = a^-1 as a^(p - 2): the exponent is public, so the work does not depend on a.
void Group::finv(const pstm_t *a, pstm_t *c)
{
    ScopedInt exponent;
    alloc(&exponent.v);
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_minus_digit(nullptr, &p_.v, 2, &exponent.v));
    from_mont(a, c);
    if (status_ == PS_SUCCESS)
        check(pstm_pow_mod(nullptr, c, &exponent.v, &p_.v, c));
    to_mont(c, c);
}

void Group::copy(const pstm_t *a, pstm_t *c)
{
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_assign(a, c));
}

void Group::copy(const JPoint &a, JPoint *r)
{
    copy(&a.x.v, &r->x.v);
    copy(&a.y.v, &r->y.v);
    copy(&a.z.v, &r->z.v);
}

}  // namespace ecc_detail
