/*
 * Computes one digest over a whole buffer through the crypto provider. vk_digest opens a handle,
 * starts the hash, feeds it in pieces and finishes it. The first failure is kept in result, which
 * skips the remaining steps but still reaches the close.
 */
#include "crypto_helpers.h"
#include "vkcrypto/provider.h"
#include "vklog/log.h"

namespace {

// Digest algorithms 1 to 6 are the provider's digests 0x1000 to 0x1005.
constexpr uint32_t provider_digest_first = VK_PF_CP_MD5;
// Data goes to the provider in pieces of this size.
constexpr uint32_t digest_piece = 1024;

}  // namespace

int vk_digest(uint32_t alg, const void *data, uint32_t len, uint8_t *out, uint32_t *out_len)
{
    if (data == nullptr || len == 0 || out == nullptr || out_len == nullptr) {
        vk_pf_log_err("check parameters failed! error\n\n");
        return -1;
    }
    if (alg < VK_DIGEST_MD5 || alg > VK_DIGEST_SHA512) {
        vk_pf_log_err("DIGEST algorithm is not supported, the current algorithm is %d.\n\n",
                      static_cast<int>(alg));
        return -3;
    }
    vk_pf_cp_ctx *handle = nullptr;
    // Algorithm 4 opens 0x1000 + 4 - 1 = 0x1003.
    int err = vk_pf_cp_open(&handle, VK_PF_CP_CLASS_DIGEST, provider_digest_first + alg - VK_DIGEST_MD5);
    if (err != 0) {
        vk_pf_log_err("Connection crypto service failed, err: %d.\n\n", err);
        return -4;
    }
    int result = 0;
    if ((err = vk_pf_cp_md_start(handle)) != 0) {
        vk_pf_log_err("Start hash calculation failed, err: %d.\n\n", err);
        result = -4;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (uint32_t done = 0; result == 0 && done < len;) {
        // 2500 bytes go as 1024, 1024 and 452. Comparing len - done, and not done + digest_piece
        // with len, keeps the test from wrapping for lengths near the 32-bit limit.
        const uint32_t piece = len - done < digest_piece ? len - done : digest_piece;
        if ((err = vk_pf_cp_md_update(handle, bytes + done, piece)) != 0) {
            vk_pf_log_err("hash calculation failed, err: %d.\n\n", err);
            result = -5;
        }
        done += piece;
    }
    if (result == 0 && (err = vk_pf_cp_md_finish(handle, out, out_len)) != 0) {
        vk_pf_log_err("The end of the hash calculation failed, err: %d.\n\n", err);
        result = -5;
    }
    vk_pf_cp_close(handle);
    return result;
}
