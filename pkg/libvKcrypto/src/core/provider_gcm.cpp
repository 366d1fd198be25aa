// AES-GCM behind class-4 handles.
#include "core/provider_aead.h"

namespace vkc::provider {

namespace {

int gcm_start(Aead_state *s, const uint8_t *nonce, uint32_t nonce_len, uint32_t, uint32_t)
{
    // The context must be set up before the nonce. The last two arguments go unused and are there
    // to fit the shared start signature.
    psGcmInit(&s->mode.gcm, &s->aes, psMaskedAesBlockEncrypt);
    return psGcmSetIv(&s->mode.gcm, nonce, nonce_len) == 0 ? VK_PF_CP_OK : VK_PF_CP_REFUSED;
}

int gcm_aad(Aead_state *s, const uint8_t *aad, uint32_t len)
{
    return psGcmAad(&s->mode.gcm, aad, len) == 0 ? VK_PF_CP_OK : VK_PF_CP_REFUSED;
}

bool gcm_text_ready(const Aead_state *)
{
    // GCM can take text at any time, unlike CCM, whose state first collects the whole AAD.
    return true;
}

int gcm_text(Aead_state *s, const uint8_t *in, uint8_t *out, uint32_t len)
{
    const int rc = s->direction != 0 ? psGcmEncrypt(&s->mode.gcm, in, out, len)
                                     : psGcmDecrypt(&s->mode.gcm, in, out, len);
    return rc == 0 ? VK_PF_CP_OK : VK_PF_CP_REFUSED;
}

int gcm_final(Aead_state *s, const uint8_t *in, uint8_t *out, uint32_t len, uint8_t tag[16])
{
    // The last text goes in before the tag is made, because the tag covers it. With len 0 just the
    // tag is produced.
    if (len != 0 && gcm_text(s, in, out, len) != VK_PF_CP_OK)
        return VK_PF_CP_REFUSED;
    psGcmTag(&s->mode.gcm, tag, 16);
    return VK_PF_CP_OK;
}

}  // namespace

const Aead_mode kGcmMode = {psGcmTagLengthAllowed, gcm_start, gcm_aad, gcm_text_ready, gcm_text, gcm_final};

}  // namespace vkc::provider
