// Modular inverse by the binary extended Euclidean algorithm.
#include "pstm_internal.h"

using namespace pstm_detail;

namespace {

bool is_even(const pstm_t *a)
{
    return a->used == 0 || (a->dp[0] & 1) == 0;
}

// Records of one computation, constructed together and cleared on every path.
template <int N>
struct Records {
    Temp t[N];
    int32_t init(void *pool, int32_t digits)
    {
        for (Temp &r : t) {
            int32_t rc = pstm_init_size(pool, &r.v, static_cast<uint32_t>(digits));
            if (rc != PS_SUCCESS)
                return rc;
        }
        return PS_SUCCESS;
    }
    pstm_t *operator[](int i) { return &t[i].v; }
};

// Residues modulo an odd b of n limbs, kept in [0, b).
struct OddResidues {
    const FastLimb *b;
    int n;

    // k = k / 2 mod b: an odd k becomes even by adding the odd b.
    void halve(FastLimb *k) const
    {
        FastLimb carry = (k[0] & 1) ? add_limbs(k, n, b, n, k) : 0;
        halve_limbs(k, n, carry);
    }
    // x = x - y mod b.
    void subtract(FastLimb *x, const FastLimb *y) const
    {
        if (sub_limbs(x, n, y, n, x) != 0)
            add_limbs(x, n, b, n, x);
    }
};

// Odd modulus: binary extended Euclid on u = b, v = |a| mod b with coefficients
// B = 0, D = 1, so that u = B * |a| and v = D * |a| modulo b. Every
// subtraction of two odd values is followed by at least one halving, so the
// loop ends after at most 2 * bits(b) rounds.
int32_t inverse_odd(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    Temp reduced;
    int32_t rc = pstm_init_size(pool, &reduced.v, static_cast<uint32_t>(b->used) + 1);
    if (rc == PS_SUCCESS)
        rc = pstm_assign(a, &reduced.v);
    if (rc != PS_SUCCESS)
        return rc;
    reduced.v.sign = PSTM_ZPOS;
    rc = pstm_modulo(pool, &reduced.v, b, &reduced.v);
    if (rc != PS_SUCCESS)
        return rc;
    if (reduced.v.used == 0) {  // a multiple of b: invertible (by 0) only modulo 1
        if (pstm_compare_digit(b, 1) != 0)
            return PS_FAILURE;
        pstm_set_zero(c);
        return PS_SUCCESS;
    }

    const int n = limbs_for_digits<FastLimb>(b->used);
    Wiped<FastLimb> buf(5 * static_cast<size_t>(n));
    if (buf.get() == nullptr)
        return PS_MEM_FAIL;
    FastLimb *mod = buf.get(), *u = mod + n, *v = u + n, *B = v + n, *D = B + n;
    pack_digits(b->dp, b->used, mod, n);
    pack_digits(b->dp, b->used, u, n);
    pack_digits(reduced.v.dp, reduced.v.used, v, n);
    D[0] = 1;
    const OddResidues res{mod, n};
    while (!is_zero_limbs(u, n)) {
        while ((u[0] & 1) == 0) {
            halve_limbs(u, n, FastLimb{0});
            res.halve(B);
        }
        while ((v[0] & 1) == 0) {
            halve_limbs(v, n, FastLimb{0});
            res.halve(D);
        }
        if (compare_limbs(u, v, n) >= 0) {
            sub_limbs(u, n, v, n, u);
            res.subtract(B, D);
        } else {
            sub_limbs(v, n, u, n, v);
            res.subtract(D, B);
        }
    }
    if (v[0] != 1 || !is_zero_limbs(v + 1, n - 1))
        return PS_FAILURE;

    return store_limbs(D, n, a->sign, c);  // with the sign of a
}

// One halving step of the general algorithm: u even; (p, q) its coefficients.
int32_t halve_pair(pstm_t *u, pstm_t *p, pstm_t *q, const pstm_t *x, const pstm_t *y)
{
    int32_t rc = pstm_half(u, u);
    if (rc == PS_SUCCESS && !(is_even(p) && is_even(q))) {
        rc = pstm_plus(p, y, p);
        if (rc == PS_SUCCESS)
            rc = pstm_minus(q, x, q);
    }
    if (rc == PS_SUCCESS)
        rc = pstm_half(p, p);
    if (rc == PS_SUCCESS)
        rc = pstm_half(q, q);
    return rc;
}

// Even modulus: the general binary extended Euclid on x = a mod b, y = b.
int32_t inverse_even(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    Records<8> r;
    int32_t rc = r.init(pool, b->used + 2);
    pstm_t *x = r[0], *y = r[1], *u = r[2], *v = r[3];
    pstm_t *A = r[4], *B = r[5], *C = r[6], *D = r[7];
    if (rc == PS_SUCCESS)
        rc = pstm_modulo(pool, a, b, x);
    if (rc == PS_SUCCESS)
        rc = pstm_assign(b, y);
    if (rc != PS_SUCCESS)
        return rc;
    if (is_even(x))
        return PS_FAILURE;  // x and y share the factor 2
    rc = pstm_assign(x, u);
    if (rc == PS_SUCCESS)
        rc = pstm_assign(y, v);
    pstm_set_digit(A, 1);
    pstm_set_digit(D, 1);
    while (rc == PS_SUCCESS && u->used != 0) {
        while (rc == PS_SUCCESS && is_even(u))
            rc = halve_pair(u, A, B, x, y);
        while (rc == PS_SUCCESS && is_even(v))
            rc = halve_pair(v, C, D, x, y);
        if (rc != PS_SUCCESS)
            break;
        if (pstm_compare(u, v) >= 0) {
            rc = pstm_sub_mag(u, v, u);
            if (rc == PS_SUCCESS)
                rc = pstm_minus(A, C, A);
            if (rc == PS_SUCCESS)
                rc = pstm_minus(B, D, B);
        } else {
            rc = pstm_sub_mag(v, u, v);
            if (rc == PS_SUCCESS)
                rc = pstm_minus(C, A, C);
            if (rc == PS_SUCCESS)
                rc = pstm_minus(D, B, D);
        }
    }
    if (rc != PS_SUCCESS)
        return rc;
    if (pstm_compare_digit(v, 1) != 0)
        return PS_FAILURE;
    rc = pstm_modulo(pool, C, b, C);
    if (rc == PS_SUCCESS)
        rc = pstm_assign(C, c);
    return rc;
}

}  // namespace

int32_t pstm_inverse_mod(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    if (b->used == 0 || b->sign == PSTM_NEG)
        return PS_LIMIT_FAIL;
    return is_even(b) ? inverse_even(pool, a, b, c) : inverse_odd(pool, a, b, c);
}
