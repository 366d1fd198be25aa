// Modular exponentiation: left-to-right sliding window in Montgomery form.
// It runs on the widest limb the compiler multiplies in one step, with
// R = 2^(limb bits * limbs of p); the result does not depend on R.
#include "limbs.h"
#include "pstm_internal.h"

using namespace pstm_detail;

namespace {

using Limb = FastLimb;

// Products and squares of n-limb residues modulo m, reduced at once.
struct Montgomery {
    int n;
    const Limb *m;
    Limb rho;
    Limb *t;  // 2n + 1 working limbs

    void reduce_into(Limb *out) const
    {
        t[2 * n] = 0;
        mont_reduce_limbs(t, m, n, rho);
        for (int i = 0; i < n; ++i)
            out[i] = t[n + i];
    }
    void mul(const Limb *a, const Limb *b, Limb *out) const
    {
        mul_limbs(a, n, b, n, t);
        reduce_into(out);
    }
    void sqr(const Limb *a, Limb *out) const
    {
        sqr_limbs(a, n, t);
        reduce_into(out);
    }
    // Leaves Montgomery form: out = a / R mod m.
    void leave(const Limb *a, Limb *out) const
    {
        for (int i = 0; i < 2 * n; ++i)
            t[i] = i < n ? a[i] : 0;
        reduce_into(out);
    }
};

// out = v * 2^shiftBits mod p, packed into n limbs (v >= 0 is reduced first).
int32_t to_residue(void *pool, const pstm_t *v, int32_t shiftBits, const pstm_t *p, Limb *out, int n)
{
    Temp r;
    int32_t rc = pstm_init_size(pool, &r.v, 2 * static_cast<uint32_t>(p->used) + 2);
    if (rc == PS_SUCCESS)
        rc = pstm_modulo(pool, v, p, &r.v);
    if (rc == PS_SUCCESS)
        rc = pstm_shift_left_bits(&r.v, shiftBits, &r.v);
    if (rc == PS_SUCCESS)
        rc = pstm_modulo(pool, &r.v, p, &r.v);
    if (rc == PS_SUCCESS)
        pack_digits(r.v.dp, r.v.used, out, n);
    return rc;
}

bool exponent_bit(const pstm_t *x, int32_t i)
{
    return ((x->dp[i / PSTM_DIGIT_BITS] >> (i % PSTM_DIGIT_BITS)) & 1) != 0;
}

}  // namespace

int32_t pstm_pow_mod(void *pool, const pstm_t *g, const pstm_t *x, const pstm_t *p, pstm_t *y)
{
    if (p->used == 0 || (p->dp[0] & 1) == 0)
        return PS_ARG_FAIL;
    if (p->sign == PSTM_NEG || x->sign == PSTM_NEG)
        return PS_LIMIT_FAIL;
    const int32_t xbits = pstm_bit_length(x);
    const int w = xbits >= 50 ? 3 : 2;
    const int n = limbs_for_digits<Limb>(p->used);
    const int32_t rbits = n * kLimbBits<Limb>;
    const int first = 1 << (w - 1), entries = 1 << (w - 1);  // table holds M[first .. 2^w)

    // p, M[1], the window table, res, and the product room.
    Wiped<Limb> buf(static_cast<size_t>(n) * (3 + entries) + (2 * n + 1));
    if (buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *mod = buf.get();
    Limb *m1 = mod + n;
    Limb *table = m1 + n;
    Limb *res = table + static_cast<size_t>(n) * entries;
    Montgomery mont{n, mod, 0, res + n};
    pack_digits(p->dp, p->used, mod, n);
    mont.rho = mont_rho_limb(mod[0]);

    Temp one;
    int32_t rc = pstm_init_size(pool, &one.v, 1);
    if (rc != PS_SUCCESS)
        return rc;
    pstm_set_digit(&one.v, 1);
    rc = to_residue(pool, &one.v, rbits, p, res, n);  // R mod p, Montgomery's 1
    if (rc == PS_SUCCESS)
        rc = to_residue(pool, g, rbits, p, m1, n);  // g R mod p
    if (rc != PS_SUCCESS)
        return rc;

    auto entry = [&](int k) { return table + static_cast<size_t>(n) * (k - first); };
    mont.sqr(m1, entry(first));
    for (int i = 1; i < w - 1; ++i)
        mont.sqr(entry(first), entry(first));
    for (int k = first + 1; k < (1 << w); ++k)
        mont.mul(entry(k - 1), m1, entry(k));

    // Leading zero bits are skipped; then each 0 bit outside a window squares,
    // and a 1 bit opens a window of w bits: w squares and one product.
    bool started = false;
    int held = 0, window = 0;
    for (int32_t i = xbits - 1; i >= 0; --i) {
        bool bit = exponent_bit(x, i);
        if (held == 0 && !bit) {
            if (started)
                mont.sqr(res, res);
            continue;
        }
        started = true;
        window |= (bit ? 1 : 0) << (w - 1 - held);
        if (++held == w) {
            for (int j = 0; j < w; ++j)
                mont.sqr(res, res);
            mont.mul(res, entry(window), res);
            held = 0;
            window = 0;
        }
    }
    for (int j = 0; j < held; ++j) {
        mont.sqr(res, res);
        if ((window >> (w - 1 - j)) & 1)
            mont.mul(res, m1, res);
    }
    mont.leave(res, res);

    return store_limbs(res, n, PSTM_ZPOS, y);
}
