// Montgomery arithmetic on 32-bit digits: R = 2^(32 * m.used).
#include "limbs.h"
#include "pstm_internal.h"

using namespace pstm_detail;

// Only the low digit matters, since rho is an inverse modulo 2^32. An even digit has no such
// inverse, so zero and even moduli are refused with *rho left unwritten.
int32_t pstm_mont_rho(const pstm_t *m, pstm_digit *rho)
{
    if (m->used == 0 || (m->dp[0] & 1) == 0)
        return PS_ARG_FAIL;
    *rho = mont_rho_limb(m->dp[0]);
    return PS_SUCCESS;
}

// a = R mod m, so a two-digit m gives 2^64 mod m. a is overwritten before m is read as the
// divisor, so the two must be different records.
int32_t pstm_mont_norm(pstm_t *a, const pstm_t *m)
{
    int32_t rc = pstm_set_power_of_two(a, m->used * PSTM_DIGIT_BITS);
    if (rc == PS_SUCCESS)
        rc = pstm_modulo(nullptr, a, m, a);
    return rc;
}

int32_t pstm_mont_reduce(void *, pstm_t *a, const pstm_t *m, pstm_digit rho, pstm_digit *scratch,
                         uint32_t scratchLen)
{
    const int32_t n = m->used;
    if (n == 0 || a->used > 2 * n)
        return PS_LIMIT_FAIL;
    // A modulus of whole wide limbs keeps R, so the reduction may run on them.
    constexpr int per = static_cast<int>(sizeof(FastLimb) / sizeof(pstm_digit));
    const int nl = n / per;
    // With 64-bit limbs, n = 3 would round up to two limbs and turn R = 2^96 into 2^128, so such a
    // modulus stays on digits.
    if (n % per == 0 && nl <= kStackLimbs) {
        StackLimbs buf(3 * nl + 1);
        FastLimb *mod = buf.get(), *t = mod + nl;
        pack_digits(m->dp, n, mod, nl);
        pack_digits(a->dp, a->used, t, 2 * nl + 1);
        // The caller's rho fits one 32-bit digit, so the wide path derives its own from the low
        // wide limb.
        mont_reduce_limbs(t, mod, nl, mont_rho_limb(mod[0]));
        return store_limbs(t + nl, nl + 1, a->sign, a);
    }
    Scratch work(scratch, scratchLen, static_cast<uint32_t>(2 * n + 1));
    if (work.get() == nullptr)
        return PS_MEM_FAIL;
    pstm_digit *t = work.get();
    for (int32_t i = 0; i < a->used; ++i)
        t[i] = a->dp[i];
    mont_reduce_limbs(t, m->dp, n, rho);
    return store_digits(t + n, n + 1, a->sign, a);
}
