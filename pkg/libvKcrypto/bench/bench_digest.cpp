// Digest throughput, the library's SHA-256 beside mbed TLS's in the same run.
#include <mbedtls/sha256.h>

#include <vector>

#include "bench.h"
#include "vkcrypto/digest.h"

namespace {

constexpr size_t kBytes = 64 * 1024;

// Filled on the first call, which falls into the untimed warm-up run of ops_per_second().
const std::vector<unsigned char> &input()
{
    static const std::vector<unsigned char> data(kBytes, 0x5A);
    return data;
}

}  // namespace

// Both names must match registered figures exactly, or the run stops with an error.
VKBENCH_COMPARE("sha256_mib_s", "mbedtls_sha256_mib_s");

VKBENCH("sha256_mib_s")
{
    unsigned char out[SHA256_HASH_SIZE];
    return vkbench::mib_per_second(
        [&] {
            // Set-up and finish are timed with the hashing, as they are inside mbed TLS's one-shot
            // call.
            psDigestContext_t ctx;
            psSha256Init(&ctx);
            psSha256Update(&ctx, input().data(), kBytes);
            psSha256Final(&ctx, out);
        },
        kBytes);
}

VKBENCH("mbedtls_sha256_mib_s")
{
    unsigned char out[SHA256_HASH_SIZE];
    // The final 0 selects SHA-256; 1 would give SHA-224.
    return vkbench::mib_per_second([&] { mbedtls_sha256_ret(input().data(), kBytes, out, 0); }, kBytes);
}

// Not part of a pair, so it is sampled on its own.
VKBENCH("sm3_mib_s")
{
    unsigned char out[SM3_HASH_SIZE];
    return vkbench::mib_per_second(
        [&] {
            psDigestContext_t ctx;
            psSm3Init(&ctx);
            psSm3Update(&ctx, input().data(), kBytes);
            psSm3Final(&ctx, out);
        },
        kBytes);
}
