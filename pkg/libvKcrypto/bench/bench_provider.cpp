// The crypto provider's overhead: SHA-256 of 4 KiB through a class-1 handle
// and through the direct digest calls.
#include <vector>

#include "bench.h"
#include "vkcrypto/digest.h"
#include "vkcrypto/provider.h"

namespace {

// Both benchmarks hash the same static 4096-byte buffer, so the gap between their rates is the
// cost of going through the handle. The provider benchmark opens its handle once before timing and
// repeats start, update and finish on it. The direct one repeats init, update and final on a stack
// context.
constexpr uint32_t kBytes = 4096;

const std::vector<unsigned char> &input()
{
    static const std::vector<unsigned char> data(kBytes, 0xA5);
    return data;
}

}  // namespace

VKBENCH_COMPARE("provider_sha256_4k_ops_s", "direct_sha256_4k_ops_s");

VKBENCH("provider_sha256_4k_ops_s")
{
    vk_pf_cp_ctx *h = nullptr;
    if (vk_pf_cp_open(&h, VK_PF_CP_CLASS_DIGEST, VK_PF_CP_SHA256) != VK_PF_CP_OK)
        return 0;
    unsigned char out[SHA256_HASH_SIZE];
    const double rate = vkbench::ops_per_second([&] {
        // Passed by pointer, so each pass starts again from the full 32 bytes whatever the call
        // stored there.
        uint32_t len = sizeof out;
        vk_pf_cp_md_start(h);
        vk_pf_cp_md_update(h, input().data(), kBytes);
        vk_pf_cp_md_finish(h, out, &len);
    });
    vk_pf_cp_close(h);
    return rate;
}

VKBENCH("direct_sha256_4k_ops_s")
{
    unsigned char out[SHA256_HASH_SIZE];
    return vkbench::ops_per_second([&] {
        psDigestContext_t ctx;
        psSha256Init(&ctx);
        psSha256Update(&ctx, input().data(), kBytes);
        psSha256Final(&ctx, out);
    });
}
