// Curve arithmetic of one EC operation: the prime field in Montgomery form,
// Jacobian points and scalar multiplication.
//
// Every record is allocated when the group is loaded, with room for an
// unreduced product, so the point formulas allocate nothing. The first failure
// of any step is kept in status() and turns the remaining steps into no-ops.
#pragma once

#include <cstdint>

#include "scoped.h"
#include "vkcrypto/ecc.h"

namespace ecc_detail {

using pubkey_detail::ScopedInt;

// A point in Jacobian coordinates over the Montgomery domain; z = 0 is the
// point at infinity.
struct JPoint {
    ScopedInt x, y, z;
};

// Odd multiples P, 3P, ..., 15P of the scalar multiplication's window.
inline constexpr int kWindowBits = 4;
inline constexpr int kTableSize = 1 << (kWindowBits - 1);

class Group {
public:
    explicit Group(const psEccCurve_t *curve);
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;
    ~Group();

    int32_t status() const { return status_; }
    const psEccCurve_t *curve() const { return curve_; }
    const pstm_t *prime() const { return &p_.v; }
    const pstm_t *order() const { return &n_.v; }

    // A record with room for any field value or product of this group.
    void alloc(pstm_t *a);
    void alloc(JPoint *pt);

    // True when 0 <= x, y < p, z = 1 and y^2 = x^3 + A x + B.
    bool is_valid_affine(const psEccPoint *pt);
    // An affine point (normal domain, z = 1) into Jacobian Montgomery form.
    void load(const psEccPoint *pt, JPoint *out);
    void load_generator(JPoint *out);
    // The affine point of a (out of the Montgomery domain, z = 1); false for
    // infinity. Coordinates of out that were never constructed are constructed.
    bool store(const JPoint &a, psEccPoint *out);

    void dbl(const JPoint &a, JPoint *r);
    void add(const JPoint &a, const JPoint &b, JPoint *r);
    // r = k * P for 0 <= k < n and P of order n. The sequence of point operations
    // and table reads is the same for every k of the curve.
    void mul(const pstm_t *k, const JPoint &pt, JPoint *r);

private:
    // Field arithmetic modulo p; inputs and outputs lie in [0, p).
    void fmul(const pstm_t *a, const pstm_t *b, pstm_t *c);
    void fsqr(const pstm_t *a, pstm_t *c);
    void fadd(const pstm_t *a, const pstm_t *b, pstm_t *c);
    void fsub(const pstm_t *a, const pstm_t *b, pstm_t *c);
    void to_mont(const pstm_t *a, pstm_t *c);
    void from_mont(const pstm_t *a, pstm_t *c);
    void finv(const pstm_t *a, pstm_t *c);
    void copy(const pstm_t *a, pstm_t *c);
    void copy(const JPoint &a, JPoint *r);
    bool is_zero(const pstm_t *a) const { return a->used == 0; }

    void read_constant(const char *hex, pstm_t *a);
    void recode(const pstm_t *k, int8_t *digits, int count);
    void select(const JPoint *table, int8_t digit, JPoint *r);
    void check(int32_t rc);

    const psEccCurve_t *curve_;
    int32_t status_ = PS_SUCCESS;
    int32_t digits_ = 0;  // digits of p
    pstm_digit rho_ = 0;
    pstm_digit *scratch_ = nullptr;
    uint32_t scratchBytes_ = 0;
    ScopedInt p_, n_, r2_, one_, a_, b_;
    ScopedInt t_[8];  // temporaries of the point formulas
};

}  // namespace ecc_detail
