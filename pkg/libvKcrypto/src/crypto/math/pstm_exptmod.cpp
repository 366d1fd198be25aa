// Modular exponentiation with a public exponent: left-to-right sliding window
// in Montgomery form, on the widest limb the compiler multiplies in one step
// (R = 2^(limb bits * limbs of p); the result does not depend on R). The base
// may be secret: the work depends on the exponent and the size of p only.
#include "montgomery.h"
#include "pstm_internal.h"
#include "secret_limbs.h"

using namespace pstm_detail;

int32_t pstm_pow_mod(void *, const pstm_t *g, const pstm_t *x, const pstm_t *p, pstm_t *y)
{
    if (p->used == 0 || (p->dp[0] & 1) == 0)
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
