// Class 1: message digests.
#include "core/provider_context.h"
#include "core/provider_digest_kinds.h"
#include "vkcrypto/core.h"

using namespace vkc::provider;

namespace {

const Digest_kind &kind_of(const vk_pf_cp_ctx *h)
{
    // Digest ids run on from VK_PF_CP_MD5 in table order, so the distance is the index.
    return digest_kind(h->alg - VK_PF_CP_MD5);
}

}  // namespace

int vk_pf_cp_md_start(vk_pf_cp_ctx *handle)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_DIGEST);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // Starting again on a started handle drops the data hashed so far.
    kind_of(h).init(&h->state.digest);
    h->started = 1;
    return VK_PF_CP_OK;
}

int vk_pf_cp_md_update(vk_pf_cp_ctx *handle, const void *data, uint32_t len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_DIGEST);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // NULL is refused even when len is 0.
    if (data == nullptr)
        return VK_PF_CP_REFUSED;
    kind_of(h).update(&h->state.digest, static_cast<const unsigned char *>(data), len);
    return VK_PF_CP_OK;
}

int vk_pf_cp_md_finish(vk_pf_cp_ctx *handle, uint8_t *digest, uint32_t *digest_len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_DIGEST);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const Digest_kind &kind = kind_of(h);
    // A buffer that is too small leaves the digest running, so finish can be called again with
    // more room.
    if (digest == nullptr || digest_len == nullptr || *digest_len < kind.size)
        return VK_PF_CP_REFUSED;
    const int32_t rc = kind.final(&h->state.digest, digest);
    // Wiped before rc is looked at, so the state is gone on failure too and a new start is needed.
    memset_s(&h->state.digest, sizeof h->state.digest, 0, sizeof h->state.digest);
    h->started = 0;
    if (rc != static_cast<int32_t>(kind.size))
        return VK_PF_CP_REFUSED;
    *digest_len = kind.size;
    return VK_PF_CP_OK;
}
