// Masked AES: FIPS-197 known answers under every kind of mask, mask
// invariance, keying errors and the provider keying.
#include <gtest/gtest.h>

#include "switchable_monitor.h"
#include "symmetric_util.h"
#include "vkcrypto/symmetric.h"

using vktest::Aes;
using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

// The mask generator is seeded through the secure monitor.
class MaskedAes : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so each test runs with a monitor object of its
    // own.
    vktest::SwitchableMonitor monitor;
};

// All three fields are hex text, and the length of key selects the AES key size: 32, 48 or 64
// digits. Results are compared as strings, so the digits must be in the case that hex() writes.
struct Known {
    const char *key;
    const char *plain;
    const char *cipher;
};

// FIPS-197 appendix C.1 to C.3.
const Known kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

// Six masks: all zeros, all ones and four random ones. The fixed seed makes each call return the
// same list, so all keys are tried under the same masks.
std::vector<Bytes> masks()
{
    std::mt19937 rng(197);
    std::vector<Bytes> m = {Bytes(PS_AES_MASK_SIZE, 0x00), Bytes(PS_AES_MASK_SIZE, 0xFF)};
    for (int i = 0; i < 4; ++i)
        m.push_back(vktest::random_bytes(rng, PS_AES_MASK_SIZE));
    return m;
}

// The context must have been keyed for encryption, that is, built with true.
std::string encrypt_hex(const Aes &aes, const Bytes &in)
{
    uint8_t out[16];
    psMaskedAesEncryptBlock(&aes.ctx, in.data(), out);
    return hex(out, 16);
}

// Needs a context built with false, because the two directions are keyed separately.
std::string decrypt_hex(const Aes &aes, const Bytes &in)
{
    uint8_t out[16];
    psMaskedAesDecryptBlock(&aes.ctx, in.data(), out);
    return hex(out, 16);
}

TEST_F(MaskedAes, Fips197KnownAnswersForEveryMask)
{
    for (const Known &k : kFips197)
        for (const Bytes &mask : masks()) {
            const Aes enc(unhex(k.key), true, mask);
            const Aes dec(unhex(k.key), false, mask);
            EXPECT_EQ(encrypt_hex(enc, unhex(k.plain)), k.cipher) << k.key;
            EXPECT_EQ(decrypt_hex(dec, unhex(k.cipher)), k.plain) << k.key;
        }
}

// Random keys and blocks: the round keys and every output are the same
// whatever the mask.
TEST_F(MaskedAes, OutputDoesNotDependOnTheMask)
{
    std::mt19937 rng(42);
    for (size_t key_len : {16, 24, 32})
        for (int trial = 0; trial < 20; ++trial) {
            const Bytes key = vktest::random_bytes(rng, key_len);
            const Bytes block = vktest::random_bytes(rng, 16);
            // These two contexts, built without an explicit mask, are the reference for the masked
            // pair below.
            const Aes enc_plain(key, true);
            const Aes dec_plain(key, false);
            const Aes enc(key, true, vktest::random_bytes(rng, PS_AES_MASK_SIZE));
            const Aes dec(key, false, vktest::random_bytes(rng, PS_AES_MASK_SIZE));
            // Compares the whole key schedule, so a mask that leaked into the stored round keys
            // would show even if the output came out right.
            EXPECT_EQ(0, std::memcmp(enc.ctx.buf, enc_plain.ctx.buf, sizeof enc.ctx.buf));
            EXPECT_EQ(0, std::memcmp(dec.ctx.buf, dec_plain.ctx.buf, sizeof dec.ctx.buf));
            const std::string cipher = encrypt_hex(enc_plain, block);
            EXPECT_EQ(encrypt_hex(enc, block), cipher);
            EXPECT_EQ(decrypt_hex(dec, unhex(cipher)), hex(block.data(), 16));
        }
}

TEST_F(MaskedAes, WrongKeySizeLeavesTheContextUnchanged)
{
    psMaskedAesContext ctx;
    psMaskedAesInit(&ctx);
    const Bytes key(32, 0x11);
    ASSERT_EQ(psMaskedAesSetKeyEnc(&ctx, key.data(), 128), 0);
    // Snapshot of a context with a valid 128-bit key; every refused call below must leave all its
    // bytes as they are.
    psMaskedAesContext before = ctx;
    // The key buffer has 32 bytes while 512 bits would need 64, so the size has to be refused
    // before the key is read.
    for (uint32_t bits : {0u, 120u, 129u, 512u}) {
        EXPECT_EQ(psMaskedAesSetKeyEnc(&ctx, key.data(), bits), -0x20) << bits;
        EXPECT_EQ(psMaskedAesSetKeyDec(&ctx, key.data(), bits), -0x20) << bits;
        EXPECT_EQ(0, std::memcmp(&ctx, &before, sizeof ctx));
    }
}

TEST_F(MaskedAes, CryptBlockEncryptsOnlyForModeOne)
{
    const Known &k = kFips197[0];
    const Aes dec(unhex(k.key), false);
    const Aes enc(unhex(k.key), true);
    uint8_t out[16];
    // Any mode other than PS_AES_ENCRYPT is expected to decrypt, so these calls take the context
    // keyed for decryption.
    for (int mode : {0, 2, -1}) {
        EXPECT_EQ(psMaskedAesCryptBlock(&dec.ctx, mode, unhex(k.cipher).data(), out), 0);
        EXPECT_EQ(hex(out, 16), k.plain) << mode;
    }
    EXPECT_EQ(psMaskedAesCryptBlock(&enc.ctx, PS_AES_ENCRYPT, unhex(k.plain).data(), out), 0);
    EXPECT_EQ(hex(out, 16), k.cipher);
}

TEST_F(MaskedAes, CopiedContextStillWorks)
{
    const Known &k = kFips197[2];
    const Aes enc(unhex(k.key), true);
    psMaskedAesContext copy = enc.ctx;
    uint8_t out[16];
    psMaskedAesEncryptBlock(&copy, unhex(k.plain).data(), out);
    EXPECT_EQ(hex(out, 16), k.cipher);
}

TEST_F(MaskedAes, FreeClearsTheWholeContext)
{
    // The non-zero mask makes sure that the mask field has something to clear.
    Aes aes(unhex(kFips197[0].key), true, Bytes(PS_AES_MASK_SIZE, 0x5A));
    psMaskedAesFree(&aes.ctx);
    const psMaskedAesContext zero{};
    EXPECT_EQ(0, std::memcmp(&aes.ctx, &zero, sizeof zero));
    // A null context must be accepted without a crash.
    psMaskedAesFree(nullptr);
}

TEST_F(MaskedAes, SetupKeyDrawsAFreshMaskPerKeying)
{
    const Known &k = kFips197[1];
    psMaskedAesContext a;
    psMaskedAesContext b;
    // The length is in bytes here, where psMaskedAesSetKeyEnc takes bits.
    ASSERT_EQ(psMaskedAesSetupKey(&a, 1, unhex(k.key).data(), 24), 0);
    ASSERT_EQ(psMaskedAesSetupKey(&b, 0, unhex(k.key).data(), 24), 0);
    // Both contexts use the same key, so equal masks would mean that the mask was not drawn anew.
    // The next check rules out a mask left at zero.
    EXPECT_NE(0, std::memcmp(a.mask, b.mask, PS_AES_MASK_SIZE));
    EXPECT_NE(hex(a.mask, PS_AES_MASK_SIZE), std::string(2 * PS_AES_MASK_SIZE, '0'));
    uint8_t out[16];
    psMaskedAesEncryptBlock(&a, unhex(k.plain).data(), out);
    EXPECT_EQ(hex(out, 16), k.cipher);
    psMaskedAesDecryptBlock(&b, unhex(k.cipher).data(), out);
    EXPECT_EQ(hex(out, 16), k.plain);
    psMaskedAesFree(&a);
    psMaskedAesFree(&b);
}

TEST_F(MaskedAes, SetupKeyRefusesKeyLengthsInBytes)
{
    psMaskedAesContext ctx;
    const Bytes key(64, 0x22);
    // The last length times 8 is 0x100000080, which cuts to 128 in 32 bits; a check made only
    // after such a conversion would take it for a valid key.
    for (uint32_t len : {0u, 15u, 20u, 33u, 0x20000010u})
        EXPECT_EQ(psMaskedAesSetupKey(&ctx, 1, key.data(), len), -0x20020) << len;
    // The same code in decimal: 0x20020 is 131072 + 32.
    EXPECT_EQ(psMaskedAesSetupKey(&ctx, 1, key.data(), 20), -131104);
}

TEST_F(MaskedAes, KeyingFailsWhenTheMonitorFails)
{
    monitor.failing = true;
    psMaskedAesContext ctx;
    const Bytes key(16, 0x22);
    EXPECT_EQ(psMaskedAesRefreshMask(&ctx), -0x34);
    // The refresh error -0x34 comes back lowered by 0x20000, just as the key size error -0x20
    // appears as -0x20020.
    EXPECT_EQ(psMaskedAesSetupKey(&ctx, 1, key.data(), 16), -0x20034);
    // ctx starts uninitialised, so this zero has to come from the failed calls.
    EXPECT_EQ(ctx.nr, 0) << "no key is set";
    monitor.failing = false;
    // A failed keying must not spoil the context: the same one is keyed again once the monitor
    // works.
    EXPECT_EQ(psMaskedAesSetupKey(&ctx, 1, key.data(), 16), 0);
    psMaskedAesFree(&ctx);
}

}  // namespace
