// Modular exponentiation in Montgomery form, on the widest limb the compiler
// multiplies in one step (R = 2^(limb bits * limbs of p); the result does not
// depend on R): with a public exponent by left-to-right sliding windows, with
// a secret one by fixed windows. The base may be secret in either: the work
// depends on the size of p and on the exponent or its given length only.
#include "montgomery.h"
#include "pstm_internal.h"
#include "secret_limbs.h"

using namespace pstm_detail;

namespace {

bool is_odd_modulus(const pstm_t *p)
{
    return p->used != 0 && (p->dp[0] & 1) != 0;
}

}  // namespace

int32_t pstm_pow_mod(void *, const pstm_t *g, const pstm_t *x, const pstm_t *p, pstm_t *y)
{
    if (!is_odd_modulus(p))
        return PS_ARG_FAIL;
    if (p->sign == PSTM_NEG || x->sign == PSTM_NEG)
        return PS_LIMIT_FAIL;
    const int n = limbs_of(p), ng = limbs_of(g) > 0 ? limbs_of(g) : 1, nx = limbs_of(x) > 0 ? limbs_of(x) : 1;
    Montgomery mont(p);
    Wiped<Limb> buf(static_cast<size_t>(2 * n + ng + nx));
    if (!mont.ok() || buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *res = buf.get(), *zero = res + n, *base = zero + n, *exponent = base + ng;
    load_limbs(g, base, ng);
    load_limbs(x, exponent, nx);
    mont.to_mont(base, ng, res);
    if (g->sign == PSTM_NEG)
        mont.sub(zero, res, res);
    int32_t rc = mont.pow_public(res, exponent, nx, pstm_bit_length(x), res);
    if (rc != PS_SUCCESS)
        return rc;
    mont.from_mont(res, res);
    return store_limbs(res, n, PSTM_ZPOS, y);
}

namespace pstm_detail {

int32_t pow_mod_secret(const pstm_t *g, const Limb *x, int nx, int bits, const pstm_t *p, Limb *out)
{
    if (!is_odd_modulus(p))
        return PS_ARG_FAIL;
    const int ng = limbs_of(g) > 0 ? limbs_of(g) : 1;
    Montgomery mont(p);
    Wiped<Limb> base(static_cast<size_t>(ng));
    if (!mont.ok() || base.get() == nullptr)
        return PS_MEM_FAIL;
    load_limbs(g, base.get(), ng);
    mont.to_mont(base.get(), ng, out);
    int32_t rc = mont.pow(out, x, nx, bits, out);
    if (rc == PS_SUCCESS)
        mont.from_mont(out, out);
    return rc;
}

}  // namespace pstm_detail
