// The object behind a crypto-provider handle and the per-class states that
// share its storage.
#pragma once

#include <cstdint>

#include "vkcrypto/digest.h"
#include "vkcrypto/modes.h"
#include "vkcrypto/provider.h"
#include "vkcrypto/symmetric.h"

namespace vkc::provider {

// A block cipher keyed for one mode and direction.
struct Cipher_state {
    uint32_t direction;
    union {
        psMaskedAesContext aes;
        uint32_t sm4[PS_SM4_ROUND_KEYS];
        psDesSchedules des;
    } key;
    psMaskedAesContext tweak_key;  // AES-XTS
    uint8_t chain[16];             // CBC and CTS chaining value (DES: 8 bytes), CTR counter, XTS tweak
    uint8_t keystream[16];         // CTR
    uint32_t position;             // CTR keystream bytes used, 0 to 15
    psXtsState xts;
};

struct Hmac_state {
    uint8_t outer_pad[SHA512_BLOCK_SIZE];  // one digest block: 64 or 128 bytes
    psDigestContext_t digest;
};

// CMAC and CBC-MAC: the cipher's chaining value is the running MAC.
struct Block_mac_state {
    Cipher_state cipher;
    uint32_t fill;
    uint8_t buffer[16];
    uint8_t k1[16];
    uint8_t k2[16];
};

struct Ccm_state {
    psCcmContext ccm;
    uint8_t *aad;        // owned by the handle until the whole AAD is collected
    uint32_t aad_total;  // announced at start
    uint32_t aad_fill;
    bool aad_broken;  // more AAD came than announced
};

struct Aead_state {
    uint32_t direction;
    uint32_t tag_len;
    psMaskedAesContext aes;  // always keyed for encryption
    union {
        psGcmContext gcm;
        Ccm_state ccm;
    } mode;
};

}  // namespace vkc::provider

struct vk_pf_cp_ctx {
    uint32_t cls;
    uint32_t alg;
    uint32_t started;   // classes 1 to 4: from a successful start to the end of the operation
    uint32_t reserved;  // always 0
    union {
        psDigestContext_t digest;
        vkc::provider::Cipher_state cipher;
        union {
            vkc::provider::Hmac_state hmac;
            vkc::provider::Block_mac_state block;
        } mac;
        vkc::provider::Aead_state aead;
    } state;
};

namespace vkc::provider {

// The handle when it is not NULL and of class cls, else NULL.
inline vk_pf_cp_ctx *of_class(vk_pf_cp_ctx *handle, uint32_t cls)
{
    return handle != nullptr && handle->cls == cls ? handle : nullptr;
}

// The handle when it is of class cls and its operation is started, else NULL.
inline vk_pf_cp_ctx *started_of_class(vk_pf_cp_ctx *handle, uint32_t cls)
{
    vk_pf_cp_ctx *h = of_class(handle, cls);
    return h != nullptr && h->started != 0 ? h : nullptr;
}

}  // namespace vkc::provider
