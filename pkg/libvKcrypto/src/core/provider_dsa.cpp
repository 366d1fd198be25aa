// Class 5: DSA signatures. r and s each take the byte length of q, so every
// FIPS 186-4 size fits.
#include "core/provider_context.h"
#include "core/provider_dsa_domain.h"
#include "core/provider_numbers.h"

using namespace vkc::provider;

namespace {

// The integers start out zeroed and are cleared on every return path, also when only r was filled.
// Copying is deleted because two objects would clear the same integers.
struct Signature {
    psDsaSignature sig{};
    Signature() = default;
    Signature(const Signature &) = delete;
    Signature &operator=(const Signature &) = delete;
    ~Signature() { pstm_clear_list(&sig.r, &sig.s); }
};

}  // namespace

int vk_pf_cp_ac_dsasign(vk_pf_cp_ctx *handle, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                        uint32_t Q_len, const uint8_t *G, uint32_t G_len, const uint8_t *X, uint32_t X_len,
                        const uint8_t *hash, uint32_t hash_len, uint8_t *sig, uint32_t *sig_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_PUBKEY);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // Declared ahead of the checks, so whatever load or import_int has filled is released on an
    // early return.
    Dsa_domain domain;
    Dsa_key key;
    // The order matters: the pointers are tested before domain.load and import_int run, and the
    // first failure stops the rest.
    if (h->alg != VK_PF_CP_DSA || !given(X, X_len) || !given(hash, hash_len) || sig == nullptr ||
        sig_len == nullptr || !domain.load(P, P_len, Q, Q_len, G, G_len) || !import_int(&key.key.x, X, X_len))
        return VK_PF_CP_REFUSED;
    // The signature is r followed by s, each q_len bytes wide. A 32-byte q needs 64 bytes of room,
    // while *sig_len below that is refused before signing.
    const uint32_t half = domain.q_len();
    if (*sig_len < 2 * half)
        return VK_PF_CP_REFUSED;
    key.key.type = PS_DSA_PRIVATE;
    Signature made;
    // Fixed widths let vk_pf_cp_ac_dsavfy split the signature in the middle without any length
    // fields. *sig_len changes only once both halves are written.
    if (psDsaSign(nullptr, &key.key, &domain.params, hash, hash_len, &made.sig, nullptr) != PS_SUCCESS ||
        !export_padded(&made.sig.r, sig, half) || !export_padded(&made.sig.s, sig + half, half))
        return VK_PF_CP_REFUSED;
    *sig_len = 2 * half;
    return VK_PF_CP_OK;
}

int vk_pf_cp_ac_dsavfy(vk_pf_cp_ctx *handle, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                       uint32_t Q_len, const uint8_t *G, uint32_t G_len, const uint8_t *Y, uint32_t Y_len,
                       const uint8_t *hash, uint32_t hash_len, const uint8_t *sig, uint32_t sig_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_PUBKEY);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    Dsa_domain domain;
    Dsa_key key;
    if (h->alg != VK_PF_CP_DSA || !given(Y, Y_len) || !given(hash, hash_len) || sig == nullptr ||
        !domain.load(P, P_len, Q, Q_len, G, G_len) || !import_int(&key.key.y, Y, Y_len))
        return VK_PF_CP_REFUSED;
    const uint32_t half = domain.q_len();
    Signature given_sig;
    // The length must match exactly: with a 20-byte q, 40 bytes are read as r from 0 to 19 and s
    // from 20 to 39.
    if (sig_len != 2 * half || !import_int(&given_sig.sig.r, sig, half) ||
        !import_int(&given_sig.sig.s, sig + half, half))
        return VK_PF_CP_REFUSED;
    key.key.type = PS_DSA_PUBLIC;
    // A signature that does not match and a computation that fails give the same code.
    return psDsaVerify(nullptr, &key.key, &domain.params, hash, hash_len, &given_sig.sig) == PS_SUCCESS
               ? VK_PF_CP_OK
               : VK_PF_CP_REFUSED;
}
