// DH shared secret, with the peer's value checked against the group. The
// private exponent only meets the constant-time exponentiation; the secret's
// length is public, as the caller receives it.
#include <cstring>

#include "crypto/math/montgomery.h"
#include "crypto/math/secret_limbs.h"
#include "padded_int.h"
#include "scoped.h"
#include "vkcrypto/dh.h"

using namespace pubkey_detail;
using pstm_detail::Limb;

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
    if (priv->priv.sign == PSTM_NEG)
        return PS_LIMIT_FAIL;
    ScopedInt modulus;
    int32_t rc = read_new_int(pool, p, pLen, &modulus.v);
    if (rc != PS_SUCCESS)
        return rc;
    if (!is_acceptable_peer(&pub->pub, &modulus.v))
        return PS_LIMIT_FAIL;
    const int n = pstm_detail::limbs_of(&modulus.v) > 0 ? pstm_detail::limbs_of(&modulus.v) : 1;
    const int nx = pstm_detail::limbs_of(&priv->priv) > 0 ? pstm_detail::limbs_of(&priv->priv) : 1;
    pstm_detail::Wiped<Limb> buf(static_cast<size_t>(n + nx));
    WipedBytes bytes(static_cast<size_t>(n) * sizeof(Limb));
    if (buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *secret = buf.get(), *exponent = secret + n;
    pstm_detail::load_limbs(&priv->priv, exponent, nx);
    rc = pstm_detail::pow_mod_secret(&pub->pub, exponent, nx, nx * pstm_detail::kLimbBits<Limb>, &modulus.v,
                                     secret);
    if (rc != PS_SUCCESS)
        return rc;
    // A secret of 1 means the peer's value was of order 1 or 2 after all.
    Limb one[1] = {1};
    const Limb is_one = pstm_detail::equal_mask(secret, one, 1) & pstm_detail::zero_mask(secret + 1, n - 1);
    if (ct::declassified(is_one) != 0)
        return PS_LIMIT_FAIL;
    const uint32_t len = pstm_detail::public_byte_length(secret, n);
    if (*outLen < len || out == nullptr) {
        *outLen = len;
        return PS_LIMIT_FAIL;
    }
    const uint32_t full = static_cast<uint32_t>(bytes.bytes.size());
    pstm_detail::limbs_to_bytes(secret, n, bytes.data(), full);
    std::memcpy(out, bytes.data() + (full - len), len);
    *outLen = len;
    return PS_SUCCESS;
}
