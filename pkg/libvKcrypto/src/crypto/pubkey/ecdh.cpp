// ECDH (SEC 1): the x coordinate of the own scalar times the peer's point.
#include "ecc_ops.h"
#include "padded_int.h"

using namespace pubkey_detail;

int32_t psEccGenSharedSecret(void *pool, const psEccKey_t *priv, const psEccKey_t *pub, unsigned char *out,
                             uint32_t *outLen)
{
    if (!ecc_is_valid_private(priv) || pub == nullptr || pub->curve == nullptr ||
        pub->curve->curveId != priv->curve->curveId || outLen == nullptr)
        return PS_ARG_FAIL;
    uint32_t size = static_cast<uint32_t>(priv->curve->size);
    if (*outLen < size || out == nullptr) {
        *outLen = size;
        return PS_LIMIT_FAIL;
    }
    psEccPoint shared{};
    shared.pool = pool;
    int32_t rc = ecc_mul_point(priv->curve, &priv->k, &pub->pubkey, &shared);
    if (rc == PS_SUCCESS)
        rc = write_padded_int(&shared.x, out, size);
    ecc_clear_point(&shared);
    if (rc == PS_SUCCESS)
        *outLen = size;
    return rc;
}
