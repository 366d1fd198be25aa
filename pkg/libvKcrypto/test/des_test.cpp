// DES and 3DES: the FIPS 81 examples, 2-key 3DES, and the 3DES-CBC interface.
#include <gtest/gtest.h>

#include "vkcrypto/modes.h"
#include "vkcrypto/symmetric.h"
#include "wycheproof.h"

using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

// Single DES key of the mode examples. It also serves as the first part of the 3DES keys in
// KeyOptions, which lets that test reuse a known single DES result.
const char *const kKey = "0123456789abcdef";
// "Now is the time for all " of the FIPS 81 examples.
const char *const kPlain = "4e6f77206973207468652074696d6520666f7220616c6c20";

TEST(Des, KnownAnswers)
{
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {kKey, "4e6f772069732074", "3fa40e8a984d4815"},
    };
    for (const Case &c : cases) {
        psDesSchedules area;
        ASSERT_EQ(psDesKeyExpand(unhex(c.key).data(), 8, &area), 0);
        uint8_t out[8];
        psDesBlockEncrypt(unhex(c.plain).data(), out, &area);
        EXPECT_EQ(hex(out, 8), c.cipher);
        // Input and output are the same buffer, so this checks in-place decryption along with the
        // inverse.
        psDesBlockDecrypt(out, out, &area);
        EXPECT_EQ(hex(out, 8), c.plain);
    }
}

TEST(Des, Fips81EcbAndCbcExamples)
{
    psDesSchedules area;
    ASSERT_EQ(psDesKeyExpand(unhex(kKey).data(), 8, &area), 0);
    const Bytes plain = unhex(kPlain);
    uint8_t out[24];
    // The mode functions know nothing of the cipher: they walk the data in 8-byte blocks and call
    // the block function passed in with the schedules. Here that makes three blocks.
    psEcbEncrypt64(plain.data(), out, 24, &area, psDesBlockEncrypt);
    EXPECT_EQ(hex(out, 24), "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
    psEcbDecrypt64(out, out, 24, &area, psDesBlockDecrypt);
    EXPECT_EQ(hex(out, 24), kPlain);

    Bytes iv = unhex("1234567890abcdef");
    psCbcEncrypt64(plain.data(), out, 24, &area, iv.data(), psDesBlockEncrypt);
    EXPECT_EQ(hex(out, 24), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
    // The call leaves the last ciphertext block in iv, ready for a following call to continue the
    // chain. That is why iv is set again before decryption, which must start from the original
    // value.
    EXPECT_EQ(hex(iv.data(), 8), "683788499a7c05f6");
    iv = unhex("1234567890abcdef");
    psCbcDecrypt64(out, out, 24, &area, iv.data(), psDesBlockDecrypt);
    EXPECT_EQ(hex(out, 24), kPlain);
}

TEST(Des, KeyExpansionRefusesBadArguments)
{
    psDesSchedules area;
    const Bytes key(24, 0x01);
    // A wrong key length gives -21 and a null pointer -6. Single DES takes 8 bytes and nothing
    // else here, so 16 is refused as well as 7.
    EXPECT_EQ(psDesKeyExpand(key.data(), 16, &area), -21);
    EXPECT_EQ(psDesKeyExpand(key.data(), 7, &area), -21);
    EXPECT_EQ(psDes3KeyExpand(key.data(), 8, &area), -21);
    EXPECT_EQ(psDes3KeyExpand(key.data(), 32, &area), -21);
    EXPECT_EQ(psDes3KeyExpand(nullptr, 24, &area), -6);
    EXPECT_EQ(psDes3KeyExpand(key.data(), 24, nullptr), -6);
}

// 3DES with K1 = K2 = K3 is single DES; a 16-byte key equals K1 K2 K1.
TEST(Des3, KeyOptions)
{
    const Bytes k1 = unhex(kKey);
    const Bytes k2 = unhex("23456789abcdef01");
    // The three keys are built by appending: same is K1 K1 K1, two is K1 K2 in 16 bytes, and three
    // is K1 K2 K1 in 24.
    Bytes same = k1;
    same.insert(same.end(), k1.begin(), k1.end());
    same.insert(same.end(), k1.begin(), k1.end());
    Bytes two = k1;
    two.insert(two.end(), k2.begin(), k2.end());
    Bytes three = two;
    three.insert(three.end(), k1.begin(), k1.end());

    psDesSchedules a, b, c;
    ASSERT_EQ(psDes3KeyExpand(same.data(), 24, &a), 0);
    ASSERT_EQ(psDes3KeyExpand(two.data(), 16, &b), 0);
    ASSERT_EQ(psDes3KeyExpand(three.data(), 24, &c), 0);
    const Bytes plain = unhex("4e6f772069732074");
    uint8_t out[8], out2[8];
    psDes3BlockEncrypt(plain.data(), out, &a);
    // With equal keys the middle stage undoes the first, leaving one DES encryption. The expected
    // value is thus the one KnownAnswers lists for this key and block.
    EXPECT_EQ(hex(out, 8), "3fa40e8a984d4815");
    psDes3BlockEncrypt(plain.data(), out, &b);
    psDes3BlockEncrypt(plain.data(), out2, &c);
    // The 2-key form has no fixed answer here; it is checked by its equality with the spelled-out
    // 24-byte key.
    EXPECT_EQ(hex(out, 8), hex(out2, 8));
    psDes3BlockDecrypt(out, out, &b);
    EXPECT_EQ(hex(out, 8), hex(plain.data(), 8));
}

TEST(Des3Cbc, InPlaceRoundTrip)
{
    // The three 8-byte parts differ, so a mix-up in the order of the stages would change the
    // result.
    const Bytes key = unhex("0123456789abcdef23456789abcdef01456789abcdef0123");
    const Bytes iv = unhex("1234567890abcdef");
    const Bytes plain = unhex(kPlain);
    psDes3CbcContext enc, dec;
    ASSERT_EQ(psDes3CbcInit(&enc, iv.data(), key.data(), 24), 0);
    // Decryption gets its own context, because encrypting moves the chain value in enc away from
    // the initial one.
    ASSERT_EQ(psDes3CbcInit(&dec, iv.data(), key.data(), 24), 0);
    EXPECT_EQ(enc.block_len, 8u);
    Bytes buf = plain;
    // Two calls continue one chain.
    ASSERT_EQ(psDes3CbcEncrypt(&enc, buf.data(), buf.data(), 8), 8);
    ASSERT_EQ(psDes3CbcEncrypt(&enc, buf.data() + 8, buf.data() + 8, 16), 16);

    psDesSchedules area;
    ASSERT_EQ(psDes3KeyExpand(key.data(), 24, &area), 0);
    Bytes expected(24);
    // The generic CBC function overwrites the vector it is given, so it works on a copy. It
    // encrypts all 24 bytes in one call, and the split 8 + 16 calls above must give the same
    // bytes.
    Bytes chain = iv;
    psCbcEncrypt64(plain.data(), expected.data(), 24, &area, chain.data(), psDes3BlockEncrypt);
    EXPECT_EQ(hex(buf.data(), 24), hex(expected.data(), 24));

    ASSERT_EQ(psDes3CbcDecrypt(&dec, buf.data(), buf.data(), 24), 24);
    EXPECT_EQ(hex(buf.data(), 24), kPlain);
}

TEST(Des3Cbc, RefusesBadArguments)
{
    const Bytes key(24, 0x5C);
    const Bytes iv(8, 0);
    psDes3CbcContext ctx;
    // The CBC interface demands 24 key bytes, even though psDes3KeyExpand itself accepts 16.
    EXPECT_EQ(psDes3CbcInit(&ctx, iv.data(), key.data(), 16), -6);
    EXPECT_EQ(psDes3CbcInit(nullptr, iv.data(), key.data(), 24), -6);
    EXPECT_EQ(psDes3CbcInit(&ctx, nullptr, key.data(), 24), -6);
    EXPECT_EQ(psDes3CbcInit(&ctx, iv.data(), nullptr, 24), -6);
    ASSERT_EQ(psDes3CbcInit(&ctx, iv.data(), key.data(), 24), 0);
    uint8_t buf[24] = {};
    // 20 is not a multiple of the 8-byte block. No padding is added, so a partial block is
    // refused.
    EXPECT_EQ(psDes3CbcEncrypt(&ctx, buf, buf, 20), -6);
    EXPECT_EQ(psDes3CbcDecrypt(&ctx, buf, buf, 20), -6);
    EXPECT_EQ(psDes3CbcDecrypt(&ctx, nullptr, buf, 8), -6);
    // The length 8 would be accepted otherwise, so -9 comes from the altered block length in the
    // context.
    ctx.block_len = 9;
    EXPECT_EQ(psDes3CbcEncrypt(&ctx, buf, buf, 8), -9);
}

}  // namespace
