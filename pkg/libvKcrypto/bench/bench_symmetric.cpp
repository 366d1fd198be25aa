// Throughput of the block ciphers and modes, beside mbed TLS's own AES.
#include "bench.h"

#include <mbedtls/aes.h>
#include <mbedtls/gcm.h>

#include <random>
#include <vector>

#include "vkcrypto/modes.h"
#include "vkcrypto/symmetric.h"

namespace {

// Measures encryption throughput of AES-128 in CTR and GCM for both libraries, and of SM4 in CBC
// on its own. Each pass encrypts the same 64 KiB buffer in place, so its input is the previous
// pass's output. Key setup is done before timing. GCM passes set the IV and compute a tag each
// time, while CTR and CBC keep their state outside the timed lambda.
constexpr std::size_t kBytes = 64 * 1024;

std::vector<uint8_t> random_bytes(std::size_t n)
{
    // Seeded afresh in each call, so equal lengths give equal bytes and both libraries start from
    // the same data.
    std::mt19937 rng(2024);
    std::vector<uint8_t> b(n);
    for (auto &x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// The benchmarks use only the first 16 of these 32 bytes, as a 128-bit key.
const std::vector<uint8_t> kKey = random_bytes(32);

// Keyed through the provider path: a fresh random mask.
psMaskedAesContext masked_aes_128()
{
    psMaskedAesContext ctx;
    psMaskedAesSetupKey(&ctx, 1, kKey.data(), 16);
    return ctx;
}

}  // namespace

VKBENCH_COMPARE("aes128_ctr_mib_s", "mbedtls_aes128_ctr_mib_s");
VKBENCH_COMPARE("aes128_gcm_mib_s", "mbedtls_aes128_gcm_mib_s");

VKBENCH("aes128_ctr_mib_s")
{
    psAesCtrContext ctx;
    const std::vector<uint8_t> iv(16, 0);
    psAesInitCTR(&ctx, kKey.data(), 16, iv.data());
    std::vector<uint8_t> buf = random_bytes(kBytes);
    const double r =
        vkbench::mib_per_second([&] { psAesEncryptCTR(&ctx, buf.data(), buf.data(), kBytes); }, kBytes);
    // The CTR context contains its AES context, which is released through it.
    psMaskedAesFree(&ctx.aes);
    return r;
}

VKBENCH("aes128_gcm_mib_s")
{
    psMaskedAesContext aes = masked_aes_128();
    psGcmContext gcm;
    // The mode receives the cipher as a context pointer and a block function, so aes is freed only
    // after the last pass.
    psGcmInit(&gcm, &aes, psMaskedAesBlockEncrypt);
    const std::vector<uint8_t> iv(12, 1);
    std::vector<uint8_t> buf = random_bytes(kBytes);
    uint8_t tag[16];
    const double r = vkbench::mib_per_second(
        [&] {
            // Starts a new message in each pass, so every tag covers exactly one buffer.
            psGcmSetIv(&gcm, iv.data(), 12);
            psGcmEncrypt(&gcm, buf.data(), buf.data(), kBytes);
            psGcmTag(&gcm, tag, 16);
        },
        kBytes);
    psMaskedAesFree(&aes);
    return r;
}

VKBENCH("mbedtls_aes128_ctr_mib_s")
{
    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);
    // The key length is in bits here, against 16 bytes above. CTR needs only the encryption
    // schedule.
    mbedtls_aes_setkey_enc(&ctx, kKey.data(), 128);
    uint8_t counter[16] = {};
    uint8_t stream[16];
    // Position within the current 16-byte key stream block. As 65536 is a multiple of 16, it is
    // back at 0 after each pass, while counter moves on by 4096 blocks.
    size_t offset = 0;
    std::vector<uint8_t> buf = random_bytes(kBytes);
    const double r = vkbench::mib_per_second(
        [&] { mbedtls_aes_crypt_ctr(&ctx, kBytes, &offset, counter, stream, buf.data(), buf.data()); },
        kBytes);
    mbedtls_aes_free(&ctx);
    return r;
}

VKBENCH("mbedtls_aes128_gcm_mib_s")
{
    mbedtls_gcm_context ctx;
    mbedtls_gcm_init(&ctx);
    mbedtls_gcm_setkey(&ctx, MBEDTLS_CIPHER_ID_AES, kKey.data(), 128);
    const std::vector<uint8_t> iv(12, 1);
    std::vector<uint8_t> buf = random_bytes(kBytes);
    uint8_t tag[16];
    const double r = vkbench::mib_per_second(
        [&] {
            // One call covers the IV, the encryption and the tag, the same work as the three calls
            // in the other GCM benchmark.
            mbedtls_gcm_crypt_and_tag(&ctx, MBEDTLS_GCM_ENCRYPT, kBytes, iv.data(), 12, nullptr, 0,
                                      buf.data(), buf.data(), 16, tag);
        },
        kBytes);
    mbedtls_gcm_free(&ctx);
    return r;
}

VKBENCH("sm4_cbc_mib_s")
{
    uint32_t rk[PS_SM4_ROUND_KEYS];
    psSm4KeyExpand(kKey.data(), 16, rk);
    uint8_t iv[16] = {};
    std::vector<uint8_t> buf = random_bytes(kBytes);
    return vkbench::mib_per_second(
        [&] { psCbcEncrypt128(buf.data(), buf.data(), kBytes, rk, iv, psSm4BlockEncrypt); }, kBytes);
}
