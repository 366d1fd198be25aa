// Loading a curve for one operation, and the field and scalar helpers on it.
#include <cstring>

#include "crypto/math/secret_limbs.h"
#include "ecc_group.h"
#include "vkcrypto/core.h"

namespace ecc_detail {

namespace {

// a - d for a small d below a, on n limbs (public values).
void minus_small(const Number &a, Limb d, int n, Number *out)
{
    // d is passed as a one-limb number, and the result fills n limbs.
    const Limb small[1] = {d};
    pstm_detail::sub_limbs(a.v, n, small, 1, out->v);
}

}  // namespace

// The order of the steps matters: p and n give limbs_, which load and to_mont depend on, and
// field_ must exist before the first conversion or addition. An early return leaves the cause in
// status_.
Group::Group(const psEccCurve_t *curve) : curve_(curve)
{
    if (curve == nullptr) {
        status_ = PS_UNSUPPORTED_FAIL;
        return;
    }
    read_constant(curve->prime, &p_.v);
    read_constant(curve->order, &n_.v);
    if (status_ != PS_SUCCESS)
        return;
    limbs_ = pstm_detail::limbs_of(&p_.v);
    // One limb count serves both field elements and scalars, so p and n must have the same width
    // and fit in a Number.
    if (limbs_ > max_limbs || pstm_detail::limbs_of(&n_.v) != limbs_) {
        check(PS_UNSUPPORTED_FAIL);
        return;
    }
    order_bits_ = pstm_bit_length(&n_.v);
    field_.emplace(&p_.v);
    order_.emplace(&n_.v);
    if (!field_->ok() || !order_->ok()) {
        check(PS_MEM_FAIL);
        return;
    }
    Number plain;
    // For optimized curves a_ stays zero, and mul_a does not read it.
    if (!curve->isOptimized) {
        read_constant(curve->A, &plain);
        to_mont(plain, &a_);
    }
    read_constant(curve->B, &plain);
    to_mont(plain, &b_);
    // 3 B is built by additions, B + B and then + B, and stays in Montgomery form.
    fadd(b_, b_, &b3_);
    fadd(b3_, b_, &b3_);
    read_constant(curve->Gx, &gx_);
    read_constant(curve->Gy, &gy_);
    load(&n_.v, &n_limbs_);
    Number p;
    load(&p_.v, &p);
    // These are the exponents for inversion by Fermat's theorem: a^(p - 2) is a^-1 modulo the
    // prime p, and likewise for n.
    minus_small(p, 2, limbs_, &p_minus_2_);
    minus_small(n_limbs_, 2, limbs_, &n_minus_2_);
}

void Group::check(int32_t rc)
{
    // Later errors do not replace the first one, which names the real cause.
    if (rc != PS_SUCCESS && status_ == PS_SUCCESS)
        status_ = rc;
}

void Group::read_constant(const char *hex, pstm_t *a)
{
    // Does nothing after a failure, so the constructor can chain several reads and test the status
    // once.
    if (status_ != PS_SUCCESS)
        return;
    check(pstm_init(nullptr, a));
    if (status_ == PS_SUCCESS)
        check(psEccReadHexInt(nullptr, a, hex, static_cast<int32_t>(std::strlen(hex))));
}

void Group::read_constant(const char *hex, Number *out)
{
    ScopedInt value;
    read_constant(hex, &value.v);
    if (status_ == PS_SUCCESS)
        load(&value.v, out);
}

void Group::load(const pstm_t *a, Number *out) const
{
    pstm_detail::load_limbs(a, out->v, limbs_);
}

void Group::to_mont(const Number &a, Number *c) const
{
    // The copy lets a and c be the same number.
    Number in = a;
    field_->to_mont(in.v, limbs_, c->v);
}

// A = -3 makes A t = -(3 t): two additions and a negation instead of a product.
void Group::mul_a(const Number &t, Number *c) const
{
    if (curve_->isOptimized) {
        Number three;
        fadd(t, t, &three);
        fadd(three, t, &three);
        // Subtracting from zero negates modulo p, and zero is the same in Montgomery form.
        fsub(Number{}, three, c);
    } else {
        fmul(a_, t, c);
    }
}

void Group::invert_scalar(const Number &k, Number *out)
{
    // A failure is recorded in status(), which the caller must check before using out.
    check(order_->pow_public(k.v, n_minus_2_.v, limbs_, order_bits_, out->v));
}

}  // namespace ecc_detail
