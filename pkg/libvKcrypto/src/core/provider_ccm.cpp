// AES-CCM behind class-4 handles. CCM needs the whole AAD in one piece, so
// the handle collects it up to the total announced at start.
#include <cstdlib>
#include <cstring>

#include "core/provider_aead.h"
#include "vkcrypto/core.h"

namespace vkc::provider {

namespace {

constexpr uint32_t kMinNonce = 7;
constexpr uint32_t kMaxNonce = 13;

bool ccm_tag_len_allowed(uint32_t tag_len)
{
    // CCM defines only the even tag lengths from 4 to 16 bytes.
    return tag_len >= 4 && tag_len <= 16 && tag_len % 2 == 0;
}

int ccm_start(Aead_state *s, const uint8_t *nonce, uint32_t nonce_len, uint32_t aad_len, uint32_t payload_len)
{
    Ccm_state &c = s->mode.ccm;
    // A 7-byte nonce leaves 8 bytes for the length field and a 13-byte nonce leaves 2, which
    // limits the payload to 65535 bytes.
    if (nonce_len < kMinNonce || nonce_len > kMaxNonce)
        return VK_PF_CP_REFUSED;
    // The length field takes the bytes of the counter block the nonce leaves.
    if (psCcmInit(&c.ccm, s->tag_len, 15 - nonce_len, &s->aes, psMaskedAesBlockEncrypt) != 0 ||
        psCcmSetIv(&c.ccm, nonce, nonce_len, payload_len) != 0)
        return VK_PF_CP_REFUSED;
    c.aad_total = aad_len;
    c.aad_fill = 0;
    c.aad_broken = false;
    // With no AAD announced nothing is allocated, and ccm_text_ready holds at once because both
    // counters are 0.
    if (aad_len != 0) {
        c.aad = static_cast<uint8_t *>(std::malloc(aad_len));
        if (c.aad == nullptr)
            return VK_PF_CP_REFUSED;
    }
    return VK_PF_CP_OK;
}

int ccm_aad(Aead_state *s, const uint8_t *aad, uint32_t len)
{
    Ccm_state &c = s->mode.ccm;
    if (c.aad_broken)
        return VK_PF_CP_REFUSED;
    if (len == 0)
        return VK_PF_CP_OK;
    // The buffer is null when no AAD was announced or all of it has been processed. The
    // subtraction cannot wrap, as aad_fill never passes aad_total. With 20 bytes announced and 16
    // collected, 5 more are refused, and aad_broken then blocks further AAD and text until a new
    // start.
    if (c.aad == nullptr || len > c.aad_total - c.aad_fill) {
        c.aad_broken = true;
        ccm_release_aad(&c);
        return VK_PF_CP_REFUSED;
    }
    std::memcpy(c.aad + c.aad_fill, aad, len);
    c.aad_fill += len;
    if (c.aad_fill < c.aad_total)
        return VK_PF_CP_OK;
    // Runs once, when the last announced byte arrives; the collected copy is not needed
    // afterwards.
    const int rc = psCcmAad(&c.ccm, c.aad, c.aad_total);
    ccm_release_aad(&c);
    return rc == 0 ? VK_PF_CP_OK : VK_PF_CP_REFUSED;
}

bool ccm_text_ready(const Aead_state *s)
{
    const Ccm_state &c = s->mode.ccm;
    return !c.aad_broken && c.aad_fill == c.aad_total;
}

int ccm_text(Aead_state *s, const uint8_t *in, uint8_t *out, uint32_t len)
{
    psCcmContext *ccm = &s->mode.ccm.ccm;
    const int rc =
        s->direction != 0 ? psCcmEncryptUpdate(ccm, in, out, len) : psCcmDecryptUpdate(ccm, in, out, len);
    return rc == 0 ? VK_PF_CP_OK : VK_PF_CP_REFUSED;
}

int ccm_final(Aead_state *s, const uint8_t *in, uint8_t *out, uint32_t len, uint8_t tag[16])
{
    psCcmContext *ccm = &s->mode.ccm.ccm;
    const int rc =
        s->direction != 0 ? psCcmEncryptFinal(ccm, in, out, len) : psCcmDecryptFinal(ccm, in, out, len);
    // The tag length reported by the CCM context must also match the one set at start, or the
    // operation is refused.
    if (rc != 0 || psCcmTag(ccm, tag, 16) != s->tag_len)
        return VK_PF_CP_REFUSED;
    return VK_PF_CP_OK;
}

}  // namespace

void ccm_release_aad(Ccm_state *s)
{
    if (s->aad == nullptr)
        return;
    // aad_total is the allocated size, so the whole buffer is wiped, however much was filled.
    // Clearing the pointer makes a repeated release harmless and tells ccm_aad that no more AAD
    // can be taken.
    memset_s(s->aad, s->aad_total, 0, s->aad_total);
    std::free(s->aad);
    s->aad = nullptr;
}

const Aead_mode kCcmMode = {ccm_tag_len_allowed, ccm_start, ccm_aad, ccm_text_ready, ccm_text, ccm_final};

}  // namespace vkc::provider
