// ECDH (SEC 1): the x coordinate of the own scalar times the peer's point.
#include "ecc_ops.h"

using namespace pubkey_detail;

int32_t psEccGenSharedSecret(void *, const psEccKey_t *priv, const psEccKey_t *pub, unsigned char *out,
                             uint32_t *outLen)
{
    // The private key is checked first because its curve is read in the comparison that follows.
    if (!ecc_is_valid_private(priv) || pub == nullptr || pub->curve == nullptr ||
        pub->curve->curveId != priv->curve->curveId || outLen == nullptr)
        return PS_ARG_FAIL;
    uint32_t size = static_cast<uint32_t>(priv->curve->size);
    if (*outLen < size || out == nullptr) {
        *outLen = size;
        return PS_LIMIT_FAIL;
    }
    // The peer's point is checked against the curve inside this call, before the multiplication;
    // *outLen keeps its value if the call fails.
    int32_t rc = ecc_shared_x(priv->curve, &priv->k, &pub->pubkey, out, size);
    if (rc == PS_SUCCESS)
        *outLen = size;
    return rc;
}
