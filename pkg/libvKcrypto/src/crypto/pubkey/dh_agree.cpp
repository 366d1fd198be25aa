// DH shared secret, with the peer's value checked against the group.
#include <cstring>

#include "padded_int.h"
#include "scoped.h"
#include "vkcrypto/dh.h"

using namespace pubkey_detail;

namespace {

// 2 <= y <= p - 2: y = 0, 1 or p - 1 would confine the secret to {0, 1, p - 1}.
bool is_acceptable_peer(const pstm_t *y, const pstm_t *p)
{
    ScopedInt pm1;
    if (y->dp == nullptr || y->sign != PSTM_ZPOS || pstm_init(nullptr, &pm1.v) != PS_SUCCESS ||
        pstm_minus_digit(nullptr, p, 1, &pm1.v) != PS_SUCCESS)
        return false;
    return pstm_compare_digit(y, 1) > 0 && pstm_compare(y, &pm1.v) < 0;
}

}  // namespace

int32_t psDhGenSharedSecret(void *pool, const psDhKey_t *priv, const psDhKey_t *pub, const unsigned char *p,
                            uint32_t pLen, unsigned char *out, uint32_t *outLen)
{
    if (priv == nullptr || priv->type != PS_DH_PRIVATE || pub == nullptr || p == nullptr || outLen == nullptr)
        return PS_ARG_FAIL;
    ScopedInt modulus, secret;
    int32_t rc = read_new_int(pool, p, pLen, &modulus.v);
    if (rc == PS_SUCCESS)
        rc = pstm_init(pool, &secret.v);
    if (rc != PS_SUCCESS)
        return rc;
    if (!is_acceptable_peer(&pub->pub, &modulus.v))
        return PS_LIMIT_FAIL;
    rc = pstm_pow_mod(pool, &pub->pub, &priv->priv, &modulus.v, &secret.v);
    if (rc != PS_SUCCESS)
        return rc;
    if (pstm_compare_digit(&secret.v, 1) == 0)
        return PS_LIMIT_FAIL;
    uint32_t len = static_cast<uint32_t>(pstm_unsigned_bin_size(&secret.v));
    if (*outLen < len || out == nullptr) {
        *outLen = len;
        return PS_LIMIT_FAIL;
    }
    rc = pstm_to_unsigned_bin(pool, &secret.v, out);
    if (rc == PS_SUCCESS)
        *outLen = len;
    return rc;
}
