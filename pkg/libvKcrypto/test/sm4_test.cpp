// SM4: the GB/T 32907 examples and the key-expansion errors.
#include <gtest/gtest.h>

#include "vkcrypto/symmetric.h"
#include "wycheproof.h"

using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

// The example uses the same 16 bytes as key and as plain text, so the tests pass one buffer for
// both.
const char *const kKeyAndPlain = "0123456789abcdeffedcba9876543210";

TEST(Sm4, StandardExampleEncryptsAndDecrypts)
{
    const Bytes key = unhex(kKeyAndPlain);
    uint32_t rk[PS_SM4_ROUND_KEYS];
    ASSERT_EQ(psSm4KeyExpand(key.data(), 16, rk), 0);
    uint8_t out[16];
    psSm4BlockEncrypt(key.data(), out, rk);
    EXPECT_EQ(hex(out, 16), "681edf34d206965e86b3e94f536e4246");
    // Decryption takes the same round keys as encryption, with no second expansion, and works in
    // place on the cipher text.
    psSm4BlockDecrypt(out, out, rk);
    EXPECT_EQ(hex(out, 16), kKeyAndPlain);
}

// The standard's second example: one million encryptions of the block.
TEST(Sm4, MillionfoldEncryptionExample)
{
    const Bytes key = unhex(kKeyAndPlain);
    uint32_t rk[PS_SM4_ROUND_KEYS];
    ASSERT_EQ(psSm4KeyExpand(key.data(), 16, rk), 0);
    uint8_t block[16];
    std::memcpy(block, key.data(), 16);
    // Each output is the next input, in place, so a mistake in any round trip through the loop
    // carries into the final block.
    for (int i = 0; i < 1000000; ++i)
        psSm4BlockEncrypt(block, block, rk);
    EXPECT_EQ(hex(block, 16), "595298c7c6fd271f0402f804c33d3f66");
}

TEST(Sm4, KeyExpansionRefusesBadArguments)
{
    // The buffer holds 32 bytes so that the call with length 32 stays inside it. Lengths other
    // than 16 are expected to give -21, and a null key or output -6.
    const Bytes key(32, 0x01);
    uint32_t rk[PS_SM4_ROUND_KEYS];
    EXPECT_EQ(psSm4KeyExpand(key.data(), 15, rk), -21);
    EXPECT_EQ(psSm4KeyExpand(key.data(), 32, rk), -21);
    EXPECT_EQ(psSm4KeyExpand(nullptr, 16, rk), -6);
    EXPECT_EQ(psSm4KeyExpand(key.data(), 16, nullptr), -6);
}

// The calls leave out the input, the output and the round keys in turn. The block starts as zeros
// and must still be zeros at the end, which shows that nothing was written to it.
TEST(Sm4, BlockFunctionsIgnoreMissingPointers)
{
    uint32_t rk[PS_SM4_ROUND_KEYS] = {};
    uint8_t block[16] = {};
    psSm4BlockEncrypt(nullptr, block, rk);
    psSm4BlockDecrypt(block, nullptr, rk);
    psSm4BlockEncrypt(block, block, nullptr);
    EXPECT_EQ(hex(block, 16), std::string(32, '0'));
}

}  // namespace
