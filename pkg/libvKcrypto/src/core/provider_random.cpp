// Class 7: bytes from the library's global generator.
#include <mbedtls/ctr_drbg.h>

#include "core/provider_context.h"
#include "vkcrypto/core.h"

int vk_pf_cp_rd_random(vk_pf_cp_ctx *handle, uint8_t *buf, uint32_t len)
{
    if (handle != nullptr && handle->cls != VK_PF_CP_CLASS_RANDOM)
        return VK_PF_CP_BAD_HANDLE;
    if (buf == nullptr && len != 0)
        return VK_PF_CP_REFUSED;
    // The generator hands out at most one request's worth per draw.
    for (uint32_t done = 0; done < len;) {
        const uint32_t piece =
            len - done < MBEDTLS_CTR_DRBG_MAX_REQUEST ? len - done : MBEDTLS_CTR_DRBG_MAX_REQUEST;
        if (psRandomBytes(nullptr, buf + done, piece) != 0) {
            memset_s(buf, len, 0, done);  // no half-filled key material
            return VK_PF_CP_REFUSED;
        }
        done += piece;
    }
    return VK_PF_CP_OK;
}
