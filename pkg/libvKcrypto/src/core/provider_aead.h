// The two authenticated-encryption modes behind class-4 handles. The handle
// calls check the arguments and the order of calls; a mode only runs its part.
#pragma once

#include <cstdint>

#include "core/provider_context.h"

namespace vkc::provider {

struct Aead_mode {
    bool (*tag_len_allowed)(uint32_t tag_len);
    // After the AES key, direction and tag length are set. 0 or -2.
    int (*start)(Aead_state *s, const uint8_t *nonce, uint32_t nonce_len, uint32_t aad_len,
                 uint32_t payload_len);
    int (*aad)(Aead_state *s, const uint8_t *aad, uint32_t len);
    // True once text may follow (CCM: the whole announced AAD is in).
    bool (*text_ready)(const Aead_state *s);
    // Whole 16-byte blocks in the state's direction. 0 or -2.
    int (*text)(Aead_state *s, const uint8_t *in, uint8_t *out, uint32_t len);
    // The rest of the text (len may be 0) and the full 16-byte tag. 0 or -2.
    int (*final)(Aead_state *s, const uint8_t *in, uint8_t *out, uint32_t len, uint8_t tag[16]);
};

extern const Aead_mode kGcmMode;
extern const Aead_mode kCcmMode;

// Wipes and frees the CCM AAD buffer, if any.
void ccm_release_aad(Ccm_state *s);

}  // namespace vkc::provider
