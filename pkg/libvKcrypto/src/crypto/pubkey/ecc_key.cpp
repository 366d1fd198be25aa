// EC key pairs: generation and release.
#include <cstdlib>

#include "crypto/math/secret_limbs.h"
#include "ecc_group.h"
#include "ecc_ops.h"
#include "scoped.h"
#include "vkcrypto/core.h"

using namespace pubkey_detail;

namespace {

// Draws of the private scalar before the generator is taken to be broken; a
// draw is accepted with probability above 1/2.
constexpr int max_scalar_draws = 64;

// k = a uniform random integer in [1, n - 1]: draws of bitlen(n) bits, those
// outside the range discarded (which of the draws is kept tells nothing about
// it). 0, -7 random failure, -8.
int32_t draw_scalar(const pstm_t *n, pstm_t *k)
{
    int32_t bits = pstm_bit_length(n);
    uint32_t bytes = static_cast<uint32_t>((bits + 7) / 8);
    unsigned char topMask = static_cast<unsigned char>(0xFF >> (8 * bytes - bits));
    const int limbs = pstm_detail::limbs_of(n);
    ecc_detail::Number order, drawn;
    pstm_detail::load_limbs(n, order.v, limbs);
    WipedBytes draw(bytes);
    int32_t rc = pstm_init_for_read_unsigned_bin(nullptr, k, bytes);
    for (int i = 0; rc == PS_SUCCESS && i < max_scalar_draws; ++i) {
        if (psRandomFill(draw.data(), bytes) != static_cast<int32_t>(bytes)) {
            rc = PS_PLATFORM_FAIL;
            break;
        }
        draw.bytes[0] &= topMask;
        pstm_detail::bytes_to_limbs(draw.data(), bytes, drawn.v, limbs);
        if (ct::declassified(pstm_detail::in_open_range_mask(drawn.v, order.v, limbs)) != 0) {
            rc = pstm_detail::store_secret(drawn.v, limbs, k);
            break;
        }
        if (i + 1 == max_scalar_draws)
            rc = PS_PLATFORM_FAIL;
    }
    ecc_detail::wipe(&drawn);
    if (rc != PS_SUCCESS)
        pstm_clear(k);
    return rc;
}

}  // namespace

void psEccFreeKey(psEccKey_t **key)
{
    if (key == nullptr || *key == nullptr)
        return;
    ecc_clear_point(&(*key)->pubkey);
    pstm_clear(&(*key)->k);
    std::free(*key);
    *key = nullptr;
}

int32_t psEccMakeKeyEx(void *pool, psEccKey_t **key, const psEccCurve_t *curve, void *)
{
    if (key == nullptr)
        return PS_ARG_FAIL;
    *key = nullptr;
    if (curve == nullptr)
        return PS_UNSUPPORTED_FAIL;
    auto *made = static_cast<psEccKey_t *>(std::calloc(1, sizeof(psEccKey_t)));
    if (made == nullptr) {
        psError("Memory allocation error in psEccMakeKeyEx\n");
        return PS_MEM_FAIL;
    }
    made->pool = pool;
    made->curve = curve;
    made->pubkey.pool = pool;
    ScopedInt n;
    int32_t rc = ecc_read_order(curve, &n.v);
    if (rc == PS_SUCCESS)
        rc = draw_scalar(&n.v, &made->k);
    if (rc == PS_SUCCESS)
        rc = ecc_mul_point(curve, &made->k, nullptr, &made->pubkey);
    if (rc != PS_SUCCESS) {
        if (rc == PS_MEM_FAIL)
            psError("Memory allocation error in psEccMakeKeyEx\n");
        psEccFreeKey(&made);
        return rc;
    }
    made->type = PS_ECC_PRIVATE;
    *key = made;
    return PS_SUCCESS;
}
