// Class 6: DSA and DH key pairs for domain parameters the caller gives. The
// moduli (and the DH subgroup order, when given) must be prime.
#include "core/provider_context.h"
#include "core/provider_dsa_domain.h"
#include "core/provider_numbers.h"
#include "vkcrypto/dh.h"

using namespace vkc::provider;

namespace {

// Asks only for some room; whether it is enough shows when the number is exported.
bool room_given(const uint8_t *out, const uint32_t *len)
{
    return out != nullptr && len != nullptr && *len != 0;
}

}  // namespace

int vk_pf_cp_kg_dsa(vk_pf_cp_ctx *handle, const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len,
                    const uint8_t *G, uint32_t G_len, uint8_t *Y, uint32_t *Y_len, uint8_t *X,
                    uint32_t *X_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_KEYGEN);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    Dsa_domain domain;
    // The prime tests come last, after the id, the buffers and the domain have passed.
    if (h->alg != VK_PF_CP_KG_DSA || !room_given(Y, Y_len) || !room_given(X, X_len) ||
        !domain.load(P, P_len, Q, Q_len, G, G_len) || !is_probable_prime(P, P_len) ||
        !is_probable_prime(Q, Q_len))
        return VK_PF_CP_REFUSED;
    Dsa_key key;
    // Y is exported before X, so when X does not fit the call is refused with Y and its length
    // already written.
    if (psDsaMakeKey(nullptr, &key.key, &domain.params, nullptr) != PS_SUCCESS ||
        !export_int(&key.key.y, Y, Y_len) || !export_int(&key.key.x, X, X_len))
        return VK_PF_CP_REFUSED;
    return VK_PF_CP_OK;
}

int vk_pf_cp_kg_dh(vk_pf_cp_ctx *handle, uint32_t x_len, uint32_t *x_bits, const uint8_t *P, uint32_t P_len,
                   const uint8_t *Q, uint32_t Q_len, const uint8_t *G, uint32_t G_len, uint8_t *Y,
                   uint32_t *Y_len, uint8_t *X, uint32_t *X_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_KEYGEN);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // Q is optional: when absent it skips the prime test and is passed on as null with length 0.
    const bool with_q = given(Q, Q_len);
    if (h->alg != VK_PF_CP_KG_DH || !given(P, P_len) || !given(G, G_len) || !room_given(Y, Y_len) ||
        !room_given(X, X_len) || !is_probable_prime(P, P_len) || (with_q && !is_probable_prime(Q, Q_len)))
        return VK_PF_CP_REFUSED;
    psDhKey_t key{};
    // x_bits works both ways: a null pointer counts as 0 here, and on success it receives the bit
    // length of the private value made.
    const uint32_t bits = x_bits != nullptr ? *x_bits : 0;
    if (psDhMakeKeyEx(nullptr, x_len, P, P_len, G, G_len, with_q ? Q : nullptr, with_q ? Q_len : 0, bits,
                      &key, nullptr) != PS_SUCCESS)
        return VK_PF_CP_REFUSED;
    // The public value takes the byte length of p, as peers expect it.
    int rc = VK_PF_CP_REFUSED;
    // If p takes 256 bytes and the public value only 255, Y gets one zero byte before the value
    // and *Y_len becomes 256.
    const uint32_t y_size = static_cast<uint32_t>(key.size);
    if (*Y_len >= y_size && export_padded(&key.pub, Y, y_size)) {
        *Y_len = y_size;
        // When X does not fit, rc keeps its refusal and *x_bits is unchanged, though Y is already
        // written.
        if (export_int(&key.priv, X, X_len)) {
            if (x_bits != nullptr)
                *x_bits = static_cast<uint32_t>(pstm_bit_length(&key.priv));
            rc = VK_PF_CP_OK;
        }
    }
    // Once the key exists, success and failure both pass here, so the private value is cleared
    // either way.
    psDhClearKey(&key);
    return rc;
}
