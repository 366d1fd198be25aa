// Without a working random source nothing that needs randomness proceeds:
// key generation and signing fail instead of using predictable values.
#include <gtest/gtest.h>

#include "ecc_test_util.h"
#include "vkcrypto/core.h"
#include "vkcrypto/dh.h"
#include "vkcrypto/dsa.h"

using namespace vktest;

namespace {

// This program installs no secure monitor, so the generator cannot be seeded.
TEST(NoRandomSource, KeyGenerationAndSigningFail)
{
    unsigned char probe[16];
    ASSERT_LT(psRandomFill(probe, sizeof probe), 0);

    const psEccCurve_t *p256 = curve_named("ECC-256");
    psEccKey_t *key = nullptr;
    EXPECT_EQ(psEccMakeKeyEx(nullptr, &key, p256, nullptr), PS_PLATFORM_FAIL);
    EXPECT_EQ(key, nullptr);

    TestKey priv;
    priv.set_private(p256, "0123456789");
    Bytes hash(32, 0x11);
    unsigned char sig[80];
    uint32_t len = 0;
    EXPECT_EQ(psEccSignHash(nullptr, hash.data(), 32, sig, sizeof sig, &priv.key, &len, 0), PS_PLATFORM_FAIL);

    const Bytes p = {23}, g = {5};
    psDhKey_t dh{};
    EXPECT_LT(psDhMakeKeyBin(nullptr, 1, p.data(), 1, g.data(), 1, &dh, nullptr), 0);

    psDsaParams params{};
    EXPECT_NE(psDsaGenParams(nullptr, &params, 1024, 160, nullptr), PS_SUCCESS);
}

}  // namespace
