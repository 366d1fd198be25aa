// The MAC families behind class-3 handles. The handle calls check the class,
// the started flag and the data pointer; a family runs its part.
#pragma once

#include <cstdint>

#include "core/provider_context.h"

namespace vkc::provider {

struct Mac_family {
    // 0 or -2.
    int (*start)(vk_pf_cp_ctx *h, const uint8_t *key, uint32_t key_len, const uint8_t *iv, uint32_t iv_len);
    void (*update)(vk_pf_cp_ctx *h, const uint8_t *data, uint32_t len);
    // 0 with the MAC written and *mac_len set, or -2 with nothing changed.
    int (*finish)(vk_pf_cp_ctx *h, uint8_t *mac, uint32_t *mac_len, uint32_t padding);
};

extern const Mac_family kHmacFamily;
extern const Mac_family kCmacFamily;
extern const Mac_family kCbcMacFamily;

}  // namespace vkc::provider
