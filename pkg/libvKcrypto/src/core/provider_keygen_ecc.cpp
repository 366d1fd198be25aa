// Class 6: EC key pairs on the library's curves.
#include "core/provider_context.h"
#include "core/provider_ecc_key.h"
#include "core/provider_numbers.h"

using namespace vkc::provider;

namespace {

struct Output {
    const pstm_t *value;
    uint8_t *out;
    uint32_t *len;
};

}  // namespace

int vk_pf_cp_kg_ecc(vk_pf_cp_ctx *handle, uint8_t *Qx, uint32_t *Qx_len, uint8_t *Qy, uint32_t *Qy_len,
                    uint8_t *d, uint32_t *d_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_KEYGEN);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const psEccCurve_t *curve = keygen_curve(h->alg);
    psEccKey_t *key = nullptr;
    if (curve == nullptr || psEccMakeKeyEx(nullptr, &key, curve, nullptr) != 0)
        return VK_PF_CP_REFUSED;
    // Each pair only when both its pointers are given; *len is the room.
    const Output outputs[] = {
        {&key->pubkey.x, Qx, Qx_len}, {&key->pubkey.y, Qy, Qy_len}, {&key->k, d, d_len}};
    int rc = VK_PF_CP_OK;
    for (const Output &o : outputs) {
        if (o.out != nullptr && o.len != nullptr && !export_int(o.value, o.out, o.len)) {
            rc = VK_PF_CP_REFUSED;
            break;
        }
    }
    psEccFreeKey(&key);
    return rc;
}
