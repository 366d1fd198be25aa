// Class 3: MACs.
#include "core/provider_mac.h"

using namespace vkc::provider;

namespace {

// Relies on the ids being grouped in the order HMAC, CMAC, CBC-MAC. No upper bound is tested,
// since vk_pf_cp_open admits only listed ids.
const Mac_family &family_of(const vk_pf_cp_ctx *h)
{
    if (h->alg < VK_PF_CP_CMAC_AES)
        return kHmacFamily;
    return h->alg < VK_PF_CP_CBC_MAC_AES ? kCmacFamily : kCbcMacFamily;
}

}  // namespace

int vk_pf_cp_mac_start(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                       uint32_t iv_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_MAC);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // Cleared first, so a failed restart leaves the handle unstarted instead of running on with
    // partly replaced state.
    h->started = 0;
    const int rc = family_of(h).start(h, key, key_len, iv, iv_len);
    if (rc == VK_PF_CP_OK)
        h->started = 1;
    return rc;
}

int vk_pf_cp_mac_update(vk_pf_cp_ctx *handle, const uint8_t *data, uint32_t len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_MAC);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // Null is refused even when len is 0, and the handle stays started.
    if (data == nullptr)
        return VK_PF_CP_REFUSED;
    family_of(h).update(h, data, len);
    return VK_PF_CP_OK;
}

int vk_pf_cp_mac_finish_pad(vk_pf_cp_ctx *handle, uint8_t *mac, uint32_t *mac_len, uint32_t padding)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_MAC);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    if (mac == nullptr || mac_len == nullptr)
        return VK_PF_CP_REFUSED;
    const int rc = family_of(h).finish(h, mac, mac_len, padding);
    // A refused finish keeps the flag, so the caller can repeat it with a larger buffer; after a
    // success a new start is needed.
    if (rc == VK_PF_CP_OK)
        h->started = 0;
    return rc;
}

int vk_pf_cp_mac_finish(vk_pf_cp_ctx *handle, uint8_t *mac, uint32_t *mac_len)
{
    return vk_pf_cp_mac_finish_pad(handle, mac, mac_len, 0);
}
