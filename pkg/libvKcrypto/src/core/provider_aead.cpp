// Class 4: authenticated encryption. The calls check arguments and order;
// the mode of the handle's id does the rest.
#include "core/provider_aead.h"
#include "vkcrypto/core.h"

using namespace vkc::provider;

namespace {

constexpr uint32_t kBlock = 16;

const Aead_mode &mode_of(const vk_pf_cp_ctx *h)
{
    return h->alg == VK_PF_CP_AES_GCM ? kGcmMode : kCcmMode;
}

// A decryption needs the tag to check, of exactly the tag length; an
// encryption writes it when asked for and there is room.
bool tag_arguments_fit(const Aead_state &s, const uint8_t *tag, const uint32_t *tag_len)
{
    const bool wanted = tag != nullptr && tag_len != nullptr;
    // Direction 0 is decryption. With a 12-byte tag it needs *tag_len to be exactly 12, while an
    // encryption also takes a 16-byte buffer, and the finish then sets *tag_len to 12.
    if (s.direction == 0)
        return wanted && *tag_len == s.tag_len;
    return !wanted || *tag_len >= s.tag_len;
}

}  // namespace

int vk_pf_cp_ae_start(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *nonce,
                      uint32_t nonce_len, uint32_t direction, uint32_t tag_len, uint32_t aad_len,
                      uint32_t payload_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_AEAD);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    Aead_state &s = h->state.aead;
    // Cleared before anything can fail, so after a refused start the handle takes no AAD, text or
    // finish until another start succeeds.
    h->started = 0;
    // An operation abandoned while its AAD was still being collected leaves a buffer behind; it
    // has to go before ccm_start stores a new pointer over it.
    if (h->alg == VK_PF_CP_AES_CCM)
        ccm_release_aad(&s.mode.ccm);
    const Aead_mode &mode = mode_of(h);
    if (key == nullptr || !mode.tag_len_allowed(tag_len))
        return VK_PF_CP_REFUSED;
    // Both are set before mode.start runs because CCM already works the tag length into its setup
    // there.
    s.direction = direction;
    s.tag_len = tag_len;
    // The setup is the same for both directions, as GCM and CCM use the forward AES cipher for
    // decryption too.
    if (psMaskedAesSetupKey(&s.aes, 1, key, key_len) != 0)
        return VK_PF_CP_REFUSED;
    const int rc = mode.start(&s, nonce, nonce_len, aad_len, payload_len);
    if (rc != VK_PF_CP_OK)
        return rc;
    h->started = 1;
    return VK_PF_CP_OK;
}

int vk_pf_cp_ae_update_aad(vk_pf_cp_ctx *handle, const uint8_t *aad, uint32_t len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_AEAD);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    if (aad == nullptr && len != 0)
        return VK_PF_CP_REFUSED;
    return mode_of(h).aad(&h->state.aead, aad, len);
}

int vk_pf_cp_ae_update(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_AEAD);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const Aead_mode &mode = mode_of(h);
    // *out_len holds the room in out on entry and the bytes written on success. Only whole blocks
    // pass here: of a 40-byte text, 32 bytes can go through this call and the last 8 through the
    // finish. A refusal at this check leaves the operation running.
    if (len == 0 || in == nullptr || out == nullptr || out_len == nullptr || len > *out_len ||
        len % kBlock != 0 || !mode.text_ready(&h->state.aead))
        return VK_PF_CP_REFUSED;
    const int rc = mode.text(&h->state.aead, in, out, len);
    if (rc == VK_PF_CP_OK)
        *out_len = len;
    return rc;
}

int vk_pf_cp_ae_finish(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len,
                       uint8_t *tag, uint32_t *tag_len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_AEAD);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    Aead_state &s = h->state.aead;
    const Aead_mode &mode = mode_of(h);
    const bool has_text = in != nullptr && len != 0;
    // These checks come before started is cleared and before the mode's final step, so a caller
    // refused here can correct the arguments and call the finish again.
    if ((has_text && (out == nullptr || out_len == nullptr || len > *out_len)) ||
        !tag_arguments_fit(s, tag, tag_len) || !mode.text_ready(&s))
        return VK_PF_CP_REFUSED;

    // From here on the mode's final step has run: whatever the outcome, the
    // operation is over.
    h->started = 0;
    // The mode delivers a full 16-byte tag whatever length was agreed; only the first s.tag_len
    // bytes are compared or handed out.
    uint8_t computed[kBlock];
    int rc = mode.final(&s, has_text ? in : nullptr, has_text ? out : nullptr, has_text ? len : 0, computed);
    // The comparison goes through all tag bytes without stopping at the first difference, so its
    // duration does not tell how many leading bytes matched.
    if (rc == VK_PF_CP_OK && s.direction == 0 && psConstTimeDiff(computed, tag, s.tag_len) != 0)
        rc = VK_PF_CP_REFUSED;
    if (rc == VK_PF_CP_OK && s.direction != 0 && tag != nullptr && tag_len != nullptr) {
        for (uint32_t i = 0; i < s.tag_len; ++i)
            tag[i] = computed[i];
        *tag_len = s.tag_len;
    }
    if (rc == VK_PF_CP_OK && has_text)
        *out_len = len;
    // After a failed decryption this holds the tag that would have been accepted, so it is wiped
    // on success and failure alike.
    memset_s(computed, sizeof computed, 0, sizeof computed);
    return rc;
}
