#include "crypto/pubkey/rsa_private.h"

#include "vkcrypto/core.h"

#include <initializer_list>

#include "crypto/math/pstm_internal.h"
#include "crypto/pubkey/rsa_random.h"

using pstm_detail::Temp;

namespace {

constexpr int blinding_attempts = 8;

bool isSet(const pstm_t &v)
{
    return v.dp != nullptr && v.used > 0;
}

bool hasCrtParts(const psRsaKey_t *key)
{
    return isSet(key->p) && isSet(key->q) && isSet(key->dP) && isSet(key->dQ) && isSet(key->qP);
}

// A random r in [2, N) with its inverse modulo N.
int32_t makeBlinding(void *pool, const psRsaKey_t *key, pstm_t *r, pstm_t *rInv)
{
    const int32_t modLen = pstm_unsigned_bin_size(&key->N);
    unsigned char draw[1024];
    if (modLen <= 0 || modLen > static_cast<int32_t>(sizeof draw))
        return PS_FAILURE;
    for (int attempt = 0; attempt < blinding_attempts; ++attempt) {
        int32_t rc = rsaRandomBytes(draw, static_cast<uint32_t>(modLen));
        if (rc == PS_SUCCESS)
            rc = pstm_read_unsigned_bin(r, draw, static_cast<uint32_t>(modLen));
        memset_s(draw, sizeof draw, 0, sizeof draw);
        if (rc == PS_SUCCESS)
            rc = pstm_modulo(pool, r, &key->N, r);
        if (rc != PS_SUCCESS)
            return rc;
        if (pstm_compare_digit(r, 1) <= 0)
            continue;
        rc = pstm_inverse_mod(pool, r, &key->N, rInv);
        if (rc == PS_SUCCESS)
            return PS_SUCCESS;
        if (rc != PS_FAILURE)  // PS_FAILURE: r shares a factor with N; draw again
            return rc;
    }
    return PS_FAILURE;
}

// y = x^d mod N through the CRT parts: a = x^dP mod p, b = x^dQ mod q,
// y = ((a - b) * qP mod p) * q + b.
int32_t crtExponent(void *pool, const psRsaKey_t *key, const pstm_t *x, pstm_t *y)
{
    Temp a, b;
    int32_t rc = pstm_init(pool, &a.v);
    if (rc == PS_SUCCESS)
        rc = pstm_init(pool, &b.v);
    if (rc == PS_SUCCESS)
        rc = pstm_pow_mod(pool, x, &key->dP, &key->p, &a.v);
    if (rc == PS_SUCCESS)
        rc = pstm_pow_mod(pool, x, &key->dQ, &key->q, &b.v);
    if (rc == PS_SUCCESS)
        rc = pstm_minus(&a.v, &b.v, &a.v);
    if (rc == PS_SUCCESS)
        rc = pstm_mul_mod(pool, &a.v, &key->qP, &key->p, &a.v);
    if (rc == PS_SUCCESS)
        rc = pstm_product(pool, &a.v, &key->q, y, nullptr, 0);
    if (rc == PS_SUCCESS)
        rc = pstm_plus(y, &b.v, y);
    return rc;
}

int32_t privateExponent(void *pool, const psRsaKey_t *key, const pstm_t *x, pstm_t *y)
{
    if (key->optimized == 1) {
        if (!hasCrtParts(key))
            return PS_FAILURE;
        return crtExponent(pool, key, x, y);
    }
    if (!isSet(key->d))
        return PS_FAILURE;
    return pstm_pow_mod(pool, x, &key->d, &key->N, y);
}

}  // namespace

int32_t rsaPrivateOp(void *pool, const psRsaKey_t *key, const pstm_t *x, pstm_t *y)
{
    if (!isSet(key->e) || !isSet(key->N))
        return PS_FAILURE;
    Temp r, rInv, blinded, check;
    int32_t rc = PS_SUCCESS;
    for (pstm_t *t : {&r.v, &rInv.v, &blinded.v, &check.v}) {
        if (rc == PS_SUCCESS)
            rc = pstm_init(pool, t);
    }
    if (rc == PS_SUCCESS)
        rc = makeBlinding(pool, key, &r.v, &rInv.v);
    if (rc == PS_SUCCESS)
        rc = pstm_pow_mod(pool, &r.v, &key->e, &key->N, &blinded.v);
    if (rc == PS_SUCCESS)
        rc = pstm_mul_mod(pool, &blinded.v, x, &key->N, &blinded.v);
    if (rc == PS_SUCCESS)
        rc = privateExponent(pool, key, &blinded.v, y);
    if (rc == PS_SUCCESS)
        rc = pstm_mul_mod(pool, y, &rInv.v, &key->N, y);
    if (rc == PS_SUCCESS)
        rc = pstm_pow_mod(pool, y, &key->e, &key->N, &check.v);
    if (rc == PS_SUCCESS && pstm_compare(&check.v, x) != 0)
        rc = PS_FAILURE;
    if (rc != PS_SUCCESS)
        pstm_set_zero(y);
    return rc;
}
