// Points in and out of the Montgomery domain, and the complete projective
// formulas (algorithms 1 and 3 of Renes, Costello and Batina) with b3 = 3 B.
#include <initializer_list>

#include "crypto/math/secret_limbs.h"
#include "ecc_group.h"
#include "ecc_ops.h"

namespace ecc_detail {

using pstm_detail::equal_mask;

// Tests y^2 = x^3 + a x + b. Both sides are computed in the Montgomery domain and carry the same
// factor, so they are compared without converting back.
bool Group::is_valid_affine(const psEccPoint *pt)
{
    if (status_ != PS_SUCCESS || pt->x.dp == nullptr || pt->y.dp == nullptr ||
        !pubkey_detail::ecc_is_affine(pt))
        return false;
    // Coordinates must lie in [0, p - 1]. Without this, x + p would satisfy the equation too and
    // give the same point a second encoding.
    for (const pstm_t *c : {&pt->x, &pt->y}) {
        if (c->sign != PSTM_ZPOS || pstm_compare(c, &p_.v) >= 0)
            return false;
    }
    Point p;
    load(pt, &p);
    Number lhs, rhs, t;
    fmul(p.y, p.y, &lhs);
    fmul(p.x, p.x, &rhs);
    fmul(rhs, p.x, &rhs);
    mul_a(p.x, &t);
    fadd(rhs, t, &rhs);
    fadd(rhs, b_, &rhs);
    return equal_mask(lhs.v, rhs.v, limbs_) != 0;
}

void Group::from_affine(const Number &x, const Number &y, Point *out) const
{
    to_mont(x, &out->x);
    to_mont(y, &out->y);
    // The Montgomery form of z = 1 is the field's own one, not the integer 1.
    out->z = Number{};
    for (int j = 0; j < limbs_; ++j)
        out->z.v[j] = field_->one()[j];
}

void Group::load(const psEccPoint *pt, Point *out) const
{
    Number x, y;
    load(&pt->x, &x);
    load(&pt->y, &y);
    from_affine(x, y, out);
}

void Group::load_generator(Point *out) const
{
    from_affine(gx_, gy_, out);
}

// Computes x = X / Z and y = Y / Z as plain integers, with a result of all ones for a finite point
// and 0 for infinity. A failed inversion shows only in the group's status, so callers must read
// that as well.
Limb Group::to_affine(const Point &a, Number *x, Number *y)
{
    Number zi;
    // The inverse is z^(p - 2) by Fermat's theorem. For z = 0 the power is 0, so infinity runs
    // through the same steps without a branch and yields x = y = 0.
    check(field_->pow_public(a.z.v, p_minus_2_.v, limbs_, pstm_bit_length(&p_.v), zi.v));
    fmul(a.x, zi, x);
    field_->from_mont(x->v, x->v);
    if (y != nullptr) {
        fmul(a.y, zi, y);
        field_->from_mont(y->v, y->v);
    }
    return static_cast<Limb>(~pstm_detail::zero_mask(a.z.v, limbs_));
}

bool Group::store(const Point &a, psEccPoint *out)
{
    Number x, y;
    Limb finite = ct::declassified(to_affine(a, &x, &y));
    if (status_ != PS_SUCCESS || finite == 0)
        return false;
    // Only unset integers are initialised; those the caller already has are reused. After a
    // failure some may remain allocated, and they still belong to the owner of out.
    for (pstm_t *c : {&out->x, &out->y, &out->z}) {
        if (c->dp == nullptr)
            check(pstm_init(nullptr, c));
    }
    if (status_ == PS_SUCCESS)
        check(pstm_detail::store_public(x.v, limbs_, &out->x));
    if (status_ == PS_SUCCESS)
        check(pstm_detail::store_public(y.v, limbs_, &out->y));
    if (status_ != PS_SUCCESS)
        return false;
    pstm_set_digit(&out->z, 1);
    return true;
}

// The result is built in locals and copied at the end, so r may be the same object as a, as it is
// in the doublings of mul.
void Group::dbl(const Point &a, Point *r) const
{
    Number t0, t1, t2, t3, x3, y3, z3;
    fmul(a.x, a.x, &t0);
    fmul(a.y, a.y, &t1);
    fmul(a.z, a.z, &t2);
    fmul(a.x, a.y, &t3);
    fadd(t3, t3, &t3);
    fmul(a.x, a.z, &z3);
    fadd(z3, z3, &z3);
    // Up to the two sums below, x3 becomes Y^2 - (2aXZ + 3bZ^2) and y3 becomes Y^2 plus the same
    // bracket.
    mul_a(z3, &x3);
    fmul(b3_, t2, &y3);
    fadd(x3, y3, &y3);
    fsub(t1, y3, &x3);
    fadd(t1, y3, &y3);
    fmul(x3, y3, &y3);
    fmul(t3, x3, &x3);
    // Here t3 becomes 6bXZ + a(X^2 - aZ^2), and after it t0 becomes 3X^2 + aZ^2.
    fmul(b3_, z3, &z3);
    mul_a(t2, &t2);
    fsub(t0, t2, &t3);
    mul_a(t3, &t3);
    fadd(t3, z3, &t3);
    fadd(t0, t0, &z3);
    fadd(z3, t0, &t0);
    fadd(t0, t2, &t0);
    fmul(t0, t3, &t0);
    fadd(y3, t0, &y3);
    fmul(a.y, a.z, &t2);
    fadd(t2, t2, &t2);
    fmul(t2, t3, &t0);
    fsub(x3, t0, &x3);
    // z3 = 2YZ * Y^2, doubled twice, is 8Y^3 Z; it stays 0 when Z is 0, so infinity doubles to
    // infinity.
    fmul(t2, t1, &z3);
    fadd(z3, z3, &z3);
    fadd(z3, z3, &z3);
    r->x = x3;
    r->y = y3;
    r->z = z3;
}

// As in dbl, r is written last and may be the same object as a or b; mul adds into its accumulator
// this way.
void Group::add(const Point &a, const Point &b, Point *r) const
{
    Number t0, t1, t2, t3, t4, t5, x3, y3, z3;
    fmul(a.x, b.x, &t0);
    fmul(a.y, b.y, &t1);
    fmul(a.z, b.z, &t2);
    // The cross term X1Y2 + X2Y1 comes from (X1 + Y1)(X2 + Y2) - (X1X2 + Y1Y2), one multiplication
    // instead of two. The XZ and YZ terms in t4 and t5 follow the same pattern.
    fadd(a.x, a.y, &t3);
    fadd(b.x, b.y, &t4);
    fmul(t3, t4, &t3);
    fadd(t0, t1, &t4);
    fsub(t3, t4, &t3);
    fadd(a.x, a.z, &t4);
    fadd(b.x, b.z, &t5);
    fmul(t4, t5, &t4);
    fadd(t0, t2, &t5);
    fsub(t4, t5, &t4);
    fadd(a.y, a.z, &t5);
    fadd(b.y, b.z, &x3);
    fmul(t5, x3, &t5);
    fadd(t1, t2, &x3);
    fsub(t5, x3, &t5);
    mul_a(t4, &z3);
    fmul(b3_, t2, &x3);
    fadd(x3, z3, &z3);
    fsub(t1, z3, &x3);
    fadd(t1, z3, &z3);
    fmul(x3, z3, &y3);
    // t1 becomes 3X1X2 + aZ1Z2, and t4 becomes 3b times the XZ term plus a(X1X2 - aZ1Z2).
    fadd(t0, t0, &t1);
    fadd(t1, t0, &t1);
    mul_a(t2, &t2);
    fmul(b3_, t4, &t4);
    fadd(t1, t2, &t1);
    fsub(t0, t2, &t2);
    mul_a(t2, &t2);
    fadd(t4, t2, &t4);
    fmul(t1, t4, &t0);
    fadd(y3, t0, &y3);
    fmul(t5, t4, &t0);
    fmul(t3, x3, &x3);
    fsub(x3, t0, &x3);
    fmul(t3, t1, &t0);
    fmul(t5, z3, &z3);
    fadd(z3, t0, &z3);
    r->x = x3;
    r->y = y3;
    r->z = z3;
}

}  // namespace ecc_detail
