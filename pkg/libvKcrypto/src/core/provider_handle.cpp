// Opening and closing crypto-provider handles.
#include <cstdlib>

#include "core/provider_aead.h"
#include "core/provider_context.h"
#include "vkcrypto/core.h"

namespace {

// One inclusive span of algorithm ids for one class; a class may have several rows.
struct Id_range {
    uint32_t cls;
    uint32_t first;
    uint32_t last;
};

// Every (class, id) pair a handle can be opened for.
constexpr Id_range kIds[] = {
    {VK_PF_CP_CLASS_DIGEST, VK_PF_CP_MD5, VK_PF_CP_SM3},
    {VK_PF_CP_CLASS_CIPHER, VK_PF_CP_AES_ECB, VK_PF_CP_SM4_CBC},
    {VK_PF_CP_CLASS_MAC, VK_PF_CP_HMAC_MD5, VK_PF_CP_CBC_MAC_DES3},
    {VK_PF_CP_CLASS_AEAD, VK_PF_CP_AES_GCM, VK_PF_CP_AES_CCM},
    {VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_RSA_RAW, VK_PF_CP_ECDSA_BP512},
    {VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_ECDH_ECC192, VK_PF_CP_ECDH_ECC384},
    {VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_ECDH_ECC521, VK_PF_CP_DH},
    {VK_PF_CP_CLASS_KEYGEN, VK_PF_CP_KG_RSA, VK_PF_CP_KG_RSA_ALT},
    {VK_PF_CP_CLASS_KEYGEN, VK_PF_CP_KG_ECC192, VK_PF_CP_KG_BP512},
    {VK_PF_CP_CLASS_KEYGEN, VK_PF_CP_KG_DSA, VK_PF_CP_KG_DH},
    {VK_PF_CP_CLASS_RANDOM, VK_PF_CP_RANDOM, VK_PF_CP_RANDOM},
};

// Class and id must match within the same row, so an id listed only for another class is unknown.
bool is_known(uint32_t cls, uint32_t alg)
{
    for (const Id_range &r : kIds) {
        if (r.cls == cls && alg >= r.first && alg <= r.last)
            return true;
    }
    return false;
}

}  // namespace

int vk_pf_cp_open(vk_pf_cp_ctx **handle, uint32_t cls, uint32_t alg)
{
    if (handle == nullptr || !is_known(cls, alg))
        return VK_PF_CP_BAD_HANDLE;
    // The zeroed record has its started flag at 0. The caller's pointer is written only on
    // success, so a failed open leaves it as it was.
    auto *made = static_cast<vk_pf_cp_ctx *>(std::calloc(1, sizeof(vk_pf_cp_ctx)));
    if (made == nullptr)
        return VK_PF_CP_REFUSED;
    made->cls = cls;
    made->alg = alg;
    *handle = made;
    return VK_PF_CP_OK;
}

int vk_pf_cp_close(vk_pf_cp_ctx *handle)
{
    // Closing a null handle counts as success, so cleanup code need not test for it.
    if (handle == nullptr)
        return VK_PF_CP_OK;
    // This has to come before the wipe, which clears the CCM state that the release works on.
    if (handle->cls == VK_PF_CP_CLASS_AEAD && handle->alg == VK_PF_CP_AES_CCM)
        vkc::provider::ccm_release_aad(&handle->state.aead.mode.ccm);
    // Key schedules, pads, masks and chaining values must not stay in freed memory.
    memset_s(handle, sizeof *handle, 0, sizeof *handle);
    std::free(handle);
    return VK_PF_CP_OK;
}
