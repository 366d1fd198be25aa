// Class 5: the Diffie-Hellman shared secret.
#include "core/provider_context.h"
#include "core/provider_numbers.h"
#include "vkcrypto/dh.h"

using namespace vkc::provider;

namespace {

// Both halves of a DH key, wiped and released at the end of the scope.
struct Dh_key {
    psDhKey_t key{};
    Dh_key() = default;
    Dh_key(const Dh_key &) = delete;
    Dh_key &operator=(const Dh_key &) = delete;
    ~Dh_key() { pstm_clear_list(&key.priv, &key.pub); }
};

}  // namespace

int vk_pf_cp_ac_dh(vk_pf_cp_ctx *handle, const uint8_t *x, uint32_t x_len, const uint8_t *peer_y,
                   uint32_t peer_y_len, const uint8_t *P, uint32_t P_len, uint8_t *secret,
                   uint32_t *secret_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_PUBKEY);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    if (!given(x, x_len) || !given(peer_y, peer_y_len) || !given(P, P_len) || secret == nullptr ||
        secret_len == nullptr)
        return VK_PF_CP_REFUSED;
    Dh_key own;
    Dh_key peer;
    if (!import_int(&own.key.priv, x, x_len) || psDhImportPubKey(nullptr, peer_y, peer_y_len, &peer.key) != 0)
        return VK_PF_CP_REFUSED;
    own.key.type = PS_DH_PRIVATE;
    // The peer value is checked to lie in [2, p - 2] and a secret of 1 refused.
    uint32_t written = *secret_len;
    if (psDhGenSharedSecret(nullptr, &own.key, &peer.key, P, P_len, secret, &written) != 0)
        return VK_PF_CP_REFUSED;
    *secret_len = written;
    return VK_PF_CP_OK;
}
