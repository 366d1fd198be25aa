// Jacobian point formulas, and the passage between outside affine points and
// the Montgomery domain.
#include <initializer_list>

#include "ecc_group.h"
#include "ecc_ops.h"

namespace ecc_detail {

bool Group::is_valid_affine(const psEccPoint *pt)
{
    if (status_ != PS_SUCCESS || pt->x.dp == nullptr || pt->y.dp == nullptr ||
        !pubkey_detail::ecc_is_affine(pt))
        return false;
    for (const pstm_t *c : {&pt->x, &pt->y}) {
        if (c->sign != PSTM_ZPOS || pstm_compare(c, &p_.v) >= 0)
            return false;
    }
    pstm_t *x = &t_[0].v, *lhs = &t_[1].v, *rhs = &t_[2].v, *t = &t_[3].v;
    to_mont(&pt->x, x);
    to_mont(&pt->y, lhs);
    fsqr(lhs, lhs);
    fsqr(x, rhs);
    fmul(rhs, x, rhs);
    if (curve_->isOptimized) {
        fadd(x, x, t);
        fadd(t, x, t);
        fsub(rhs, t, rhs);
    } else {
        fmul(&a_.v, x, t);
        fadd(rhs, t, rhs);
    }
    fadd(rhs, &b_.v, rhs);
    return status_ == PS_SUCCESS && pstm_compare(lhs, rhs) == 0;
}

void Group::load(const psEccPoint *pt, JPoint *out)
{
    to_mont(&pt->x, &out->x.v);
    to_mont(&pt->y, &out->y.v);
    copy(&one_.v, &out->z.v);
}

void Group::load_generator(JPoint *out)
{
    psEccPoint g{};
    read_constant(curve_->Gx, &g.x);
    read_constant(curve_->Gy, &g.y);
    to_mont(&g.x, &out->x.v);
    to_mont(&g.y, &out->y.v);
    copy(&one_.v, &out->z.v);
    pstm_clear(&g.x);
    pstm_clear(&g.y);
}

bool Group::store(const JPoint &a, psEccPoint *out)
{
    if (status_ != PS_SUCCESS || is_zero(&a.z.v))
        return false;
    for (pstm_t *c : {&out->x, &out->y, &out->z}) {
        if (c->dp == nullptr)
            alloc(c);
    }
    pstm_t *zi = &t_[0].v, *zi2 = &t_[1].v, *x = &t_[2].v, *y = &t_[3].v;
    finv(&a.z.v, zi);
    fsqr(zi, zi2);
    fmul(&a.x.v, zi2, x);
    fmul(zi2, zi, zi2);
    fmul(&a.y.v, zi2, y);
    from_mont(x, &out->x);
    from_mont(y, &out->y);
    if (status_ != PS_SUCCESS)
        return false;
    pstm_set_digit(&out->z, 1);
    return true;
}

// Doubling: S = 4 X Y^2, M = 3 (X - Z^2)(X + Z^2) when A = -3, else 3 X^2 + A Z^4;
// X' = M^2 - 2 S, Y' = M (S - X') - 8 Y^4, Z' = 2 Y Z. Infinity (Z = 0) stays infinity.
void Group::dbl(const JPoint &a, JPoint *r)
{
    pstm_t *yy = &t_[0].v, *s = &t_[1].v, *m = &t_[2].v, *t = &t_[3].v, *x3 = &t_[4].v;
    fsqr(&a.y.v, yy);
    fmul(&a.x.v, yy, s);
    fadd(s, s, s);
    fadd(s, s, s);
    if (curve_->isOptimized) {
        fsqr(&a.z.v, m);
        fsub(&a.x.v, m, t);
        fadd(&a.x.v, m, m);
        fmul(m, t, m);
        fadd(m, m, t);
        fadd(t, m, m);
    } else {
        fsqr(&a.z.v, m);
        fsqr(m, m);
        fmul(&a_.v, m, m);
        fsqr(&a.x.v, t);
        fadd(m, t, m);
        fadd(m, t, m);
        fadd(m, t, m);
    }
    fmul(&a.y.v, &a.z.v, t);
    fadd(t, t, t);  // Z'
    fsqr(m, x3);
    fsub(x3, s, x3);
    fsub(x3, s, x3);
    fsub(s, x3, s);
    fmul(m, s, s);
    fsqr(yy, yy);
    fadd(yy, yy, yy);
    fadd(yy, yy, yy);
    fadd(yy, yy, yy);
    fsub(s, yy, s);  // Y'
    if (status_ != PS_SUCCESS)
        return;
    pstm_swap(&r->x.v, x3);
    pstm_swap(&r->y.v, s);
    pstm_swap(&r->z.v, t);
}

// Addition: U1 = X1 Z2^2, U2 = X2 Z1^2, S1 = Y1 Z2^3, S2 = Y2 Z1^3, H = U2 - U1,
// R = S2 - S1; X3 = R^2 - H^3 - 2 U1 H^2, Y3 = R (U1 H^2 - X3) - S1 H^3,
// Z3 = Z1 Z2 H. Equal points are doubled; opposite points give infinity.
void Group::add(const JPoint &a, const JPoint &b, JPoint *r)
{
    if (status_ != PS_SUCCESS)
        return;
    if (is_zero(&a.z.v)) {
        copy(b, r);
        return;
    }
    if (is_zero(&b.z.v)) {
        copy(a, r);
        return;
    }
    pstm_t *z1z1 = &t_[0].v, *z2z2 = &t_[1].v, *u1 = &t_[2].v, *h = &t_[3].v;
    pstm_t *s1 = &t_[4].v, *rr = &t_[5].v, *hhh = &t_[6].v, *x3 = &t_[7].v;
    fsqr(&a.z.v, z1z1);
    fsqr(&b.z.v, z2z2);
    fmul(&a.x.v, z2z2, u1);
    fmul(&b.x.v, z1z1, h);
    fmul(&a.y.v, &b.z.v, s1);
    fmul(s1, z2z2, s1);
    fmul(&b.y.v, &a.z.v, rr);
    fmul(rr, z1z1, rr);
    fsub(h, u1, h);
    fsub(rr, s1, rr);
    if (status_ != PS_SUCCESS)
        return;
    if (is_zero(h)) {
        if (is_zero(rr)) {
            dbl(a, r);
        } else {
            copy(&one_.v, &r->x.v);
            copy(&one_.v, &r->y.v);
            pstm_set_zero(&r->z.v);
        }
        return;
    }
    pstm_t *z3 = z1z1, *hh = z2z2;
    fmul(&a.z.v, &b.z.v, z3);
    fmul(z3, h, z3);
    fsqr(h, hh);
    fmul(h, hh, hhh);
    fmul(u1, hh, u1);  // V = U1 H^2
    fsqr(rr, x3);
    fsub(x3, hhh, x3);
    fsub(x3, u1, x3);
    fsub(x3, u1, x3);
    fsub(u1, x3, u1);
    fmul(rr, u1, u1);
    fmul(s1, hhh, hhh);
    fsub(u1, hhh, u1);  // Y3
    if (status_ != PS_SUCCESS)
        return;
    pstm_swap(&r->x.v, x3);
    pstm_swap(&r->y.v, u1);
    pstm_swap(&r->z.v, z3);
}

}  // namespace ecc_detail
