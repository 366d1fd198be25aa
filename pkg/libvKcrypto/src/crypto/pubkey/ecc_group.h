// Curve arithmetic of one EC operation: the prime field in Montgomery form on
// fixed-width limbs, points in projective coordinates under the complete
// formulas of Renes, Costello and Batina ("Complete addition formulas for
// prime order elliptic curves", 2016), which hold for every pair of points,
// and a scalar multiplication whose sequence of operations and memory reads
// is the same for every scalar. Nothing here branches on a coordinate or a
// scalar, so the private-key operations hand it their secrets.
//
// The first failure (loading the curve, memory for an inversion) is kept in
// status(); the results of later steps are then meaningless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "crypto/math/montgomery.h"
#include "scoped.h"
#include "vkcrypto/core.h"
#include "vkcrypto/ecc.h"

namespace ecc_detail {

using pstm_detail::Limb;
using pstm_detail::Montgomery;
using pubkey_detail::ScopedInt;

// Limbs of the largest prime and order of the table (ECC-521, 17 digits).
inline constexpr int max_limbs = pstm_detail::limbs_for_digits<Limb>(17);

// A field element or a scalar; limbs() limbs of the group are used, the rest
// stay zero.
struct Number {
    Limb v[max_limbs] = {};
};

// (X : Y : Z) with x = X / Z and y = Y / Z, the coordinates in the Montgomery
// domain; the point at infinity is (0 : 1 : 0).
struct Point {
    Number x, y, z;
};

// Wipes `count` values of a secret.
template <class T>
void wipe(T *v, size_t count = 1)
{
    memset_s(v, count * sizeof(T), 0, count * sizeof(T));
}

class Group {
public:
    explicit Group(const psEccCurve_t *curve);
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;

    int32_t status() const { return status_; }
    const psEccCurve_t *curve() const { return curve_; }
    const pstm_t *prime() const { return &p_.v; }
    const pstm_t *order() const { return &n_.v; }
    // Limbs of the field elements and of the scalars.
    int limbs() const { return limbs_; }
    // Arithmetic modulo the order n.
    const Montgomery &scalars() const { return *order_; }
    // out = k^-1 mod n as k^(n - 2) (n is prime), in and out in Montgomery form
    // modulo n.
    void invert_scalar(const Number &k, Number *out);

    // A non-negative value of at most limbs() limbs held in a record.
    void load(const pstm_t *a, Number *out) const;
    // True when 0 <= x, y < p, z = 1 and y^2 = x^3 + A x + B (public points).
    bool is_valid_affine(const psEccPoint *pt);
    // An affine point (normal domain, z = 1) into projective Montgomery form.
    void load(const psEccPoint *pt, Point *out) const;
    void load_generator(Point *out) const;
    // x = X / Z and, when y is given, y = Y / Z, out of the Montgomery domain.
    // All ones when a is a finite point, 0 for infinity.
    Limb to_affine(const Point &a, Number *x, Number *y);
    // The affine point of a, which is public (z = 1); false for infinity.
    // Coordinates of out that were never constructed are constructed.
    bool store(const Point &a, psEccPoint *out);

    void dbl(const Point &a, Point *r) const;
    void add(const Point &a, const Point &b, Point *r) const;
    // r = k P for 0 <= k < n and P of order n.
    void mul(const Number &k, const Point &pt, Point *r) const;

private:
    void fmul(const Number &a, const Number &b, Number *c) const { field_->mul(a.v, b.v, c->v); }
    void fadd(const Number &a, const Number &b, Number *c) const { field_->add(a.v, b.v, c->v); }
    void fsub(const Number &a, const Number &b, Number *c) const { field_->sub(a.v, b.v, c->v); }
    void mul_a(const Number &t, Number *c) const;
    void to_mont(const Number &a, Number *c) const;
    // (x : y : 1) in the Montgomery domain for affine x, y in the normal one.
    void from_affine(const Number &x, const Number &y, Point *out) const;
    void read_constant(const char *hex, pstm_t *a);
    void read_constant(const char *hex, Number *out);
    void recode(const Number &k, int8_t *digits, int count) const;
    void select(const Point *table, int8_t digit, Point *r) const;
    void check(int32_t rc);

    const psEccCurve_t *curve_;
    int32_t status_ = PS_SUCCESS;
    int limbs_ = 0;
    int order_bits_ = 0;
    ScopedInt p_, n_;
    std::optional<Montgomery> field_, order_;
    // A and B (Montgomery form; A only for curves without A = -3), 3 B, the
    // generator (normal domain), n and the exponents p - 2 and n - 2.
    Number a_, b_, b3_, gx_, gy_, n_limbs_, p_minus_2_, n_minus_2_;
};

}  // namespace ecc_detail
