// Class 5: ECDSA and ECDH on the library's elliptic curves.
#include "core/provider_context.h"
#include "core/provider_ecc_key.h"
#include "core/provider_numbers.h"

using namespace vkc::provider;

// Signs with the private scalar alone; the unnamed arguments are accepted and ignored.
int vk_pf_cp_ac_ecdsasign(vk_pf_cp_ctx *handle, const uint8_t *d, uint32_t d_len, const uint8_t *, uint32_t,
                          const uint8_t *, uint32_t, const uint8_t *hash, uint32_t hash_len, uint8_t *sig,
                          uint32_t *sig_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_PUBKEY);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const psEccCurve_t *curve = ecdsa_curve(h->alg);
    if (curve == nullptr || !given(d, d_len) || !given(hash, hash_len) || sig == nullptr ||
        sig_len == nullptr)
        return VK_PF_CP_REFUSED;
    // The key's allocation may fail, which shows up as set_scalar returning false.
    Ecc_key key(curve);
    uint32_t written = 0;
    // *sig_len is passed as the room in sig, and the real length comes back in written, so the
    // caller's value stays unchanged on failure.
    if (!key.set_scalar(d, d_len) ||
        psEccSignHash(nullptr, hash, hash_len, sig, *sig_len, key.get(), &written, 0) != 0)
        return VK_PF_CP_REFUSED;
    *sig_len = written;
    return VK_PF_CP_OK;
}

int vk_pf_cp_ac_ecdsavfy(vk_pf_cp_ctx *handle, const uint8_t *Qx, uint32_t Qx_len, const uint8_t *Qy,
                         uint32_t Qy_len, const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                         uint32_t sig_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_PUBKEY);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const psEccCurve_t *curve = ecdsa_curve(h->alg);
    // Qx and Qy are not tested here, since set_point refuses a NULL coordinate or one longer than
    // the curve size.
    if (curve == nullptr || !given(hash, hash_len) || !given(sig, sig_len))
        return VK_PF_CP_REFUSED;
    Ecc_key key(curve);
    // Starts as a value that is not success. A return of 0 means the check ran, and status 1 that
    // the signature matched; both are required.
    int32_t status = -1;
    if (!key.set_point(Qx, Qx_len, Qy, Qy_len) ||
        psEccVerifyHash(nullptr, key.get(), sig, sig_len, hash, hash_len, &status) != 0 || status != 1)
        return VK_PF_CP_REFUSED;
    return VK_PF_CP_OK;
}

int vk_pf_cp_ac_ecdh(vk_pf_cp_ctx *handle, const uint8_t *d, uint32_t d_len, const uint8_t *Qx,
                     uint32_t Qx_len, const uint8_t *Qy, uint32_t Qy_len, const uint8_t *peer_x,
                     uint32_t peer_x_len, const uint8_t *peer_y, uint32_t peer_y_len, uint8_t *secret,
                     uint32_t *secret_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_PUBKEY);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const psEccCurve_t *curve = ecdh_curve(h->alg);
    // The secret needs room for one full coordinate, 66 bytes on the 521-bit curve, and less is
    // refused before any key is built.
    if (curve == nullptr || !given(d, d_len) || !given(Qx, Qx_len) || !given(Qy, Qy_len) ||
        !given(peer_x, peer_x_len) || !given(peer_y, peer_y_len) || secret == nullptr ||
        secret_len == nullptr || *secret_len < static_cast<uint32_t>(curve->size))
        return VK_PF_CP_REFUSED;
    Ecc_key own(curve);
    Ecc_key peer(curve);
    uint32_t written = *secret_len;
    // The scalar is set after the point, so own ends up marked PS_ECC_PRIVATE whatever the point
    // import leaves in that field. The peer gets a point and no scalar.
    if (!own.set_point(Qx, Qx_len, Qy, Qy_len) || !own.set_scalar(d, d_len) ||
        !peer.set_point(peer_x, peer_x_len, peer_y, peer_y_len) ||
        psEccGenSharedSecret(nullptr, own.get(), peer.get(), secret, &written) != 0)
        return VK_PF_CP_REFUSED;
    *secret_len = written;
    return VK_PF_CP_OK;
}
