/*
 * Checks RSA from the padding blocks up through the raw transform, encryption, signatures and key
 * generation. The fixture loads one test key and gives the same key to mbed TLS, so that each side
 * can undo or reproduce what the other made. Tests of the padding functions and of key generation
 * stand outside the fixture and bring their own monitor. Where a test needs the random source to
 * fail, it turns the monitor off and, except for key generation, seeds the global generator again,
 * since a generator already seeded would keep working.
 */
#include <gtest/gtest.h>

#include <mbedtls/md.h>
#include <mbedtls/rsa.h>

#include <cstring>

#include "rsa_test_key.h"
#include "switchable_monitor.h"
#include "vkcrypto/core.h"
#include "vkcrypto/digest.h"
#include "vkcrypto/rsa.h"

namespace {

using vktest::Bytes;

class Rsa : public testing::Test {
protected:
    void SetUp() override
    {
        vktest::load_wycheproof_key(&key);
        // Stops before the import below would follow a null key.
        ASSERT_NE(key.key, nullptr);
        mbed.import(*key.rsa());
    }

    const psRsaKey_t *rsa() const { return key.rsa(); }

    Bytes sha256(const Bytes &msg) const
    {
        psDigestContext_t ctx;
        Bytes out(32);
        psSha256Init(&ctx);
        psSha256Update(&ctx, msg.data(), static_cast<uint32_t>(msg.size()));
        psSha256Final(&ctx, out.data());
        return out;
    }

    // Declared first, so it is in place before the keys are constructed and is destroyed after
    // them.
    vktest::SwitchableMonitor monitor;
    vktest::PubKey key;
    vktest::MbedKey mbed;
};

// ---- Padding -----------------------------------------------------------

TEST(Pkcs1Pad, EncryptionBlockHasNonZeroPaddingAroundTheMessage)
{
    vktest::SwitchableMonitor monitor;
    const Bytes msg(32, 0xAB);
    Bytes block(256);
    // The block is 00 02, then the padding, a 00 and the message. With 32 message bytes in 256
    // that leaves 256 - 3 - 32 = 221 padding bytes, so the separator is at 223 and the message
    // starts at 224. A zero inside the padding would be taken for the separator when the block is
    // unpadded.
    ASSERT_EQ(pkcs1PadBlock(msg.data(), 32, block.data(), 256, PKCS1_ENCRYPTION_BLOCK, nullptr), 256);
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 0x02);
    for (size_t i = 2; i < 2 + 221; ++i)
        EXPECT_NE(block[i], 0x00) << i;
    EXPECT_EQ(block[223], 0x00);
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), block.begin() + 224));
}

TEST(Pkcs1Pad, NeedsEightPaddingBytes)
{
    // Three bytes are fixed, so 246 message bytes leave 7 for padding, one too few, and 245 leave
    // exactly 8.
    const Bytes msg(246, 0x41);
    Bytes block(256);
    EXPECT_EQ(pkcs1PadBlock(msg.data(), 246, block.data(), 256, PKCS1_SIGNATURE_BLOCK, nullptr),
              PS_LIMIT_FAIL);
    EXPECT_EQ(pkcs1PadBlock(msg.data(), 245, block.data(), 256, PKCS1_SIGNATURE_BLOCK, nullptr), 256);
    // A message longer than the block cannot wrap the padding length.
    const Bytes longer(300, 0x41);
    EXPECT_EQ(pkcs1PadBlock(longer.data(), 300, block.data(), 256, PKCS1_SIGNATURE_BLOCK, nullptr),
              PS_LIMIT_FAIL);
}

TEST(Pkcs1Pad, RandomSourceFailureIsReported)
{
    vktest::SwitchableMonitor monitor;
    monitor.failing = true;
    psGlobalRngInit();  // a fresh seeding, which the failing monitor refuses
    const Bytes msg(32, 0x41);
    Bytes block(256);
    EXPECT_EQ(pkcs1PadBlock(msg.data(), 32, block.data(), 256, PKCS1_ENCRYPTION_BLOCK, nullptr),
              PS_PLATFORM_FAIL);
}

// One unpadding case. expected is the message length on success, which may be 0, or an error code.
// type is what the caller asks for and may differ from the type byte in the block.
struct UnpadCase {
    const char *name;
    Bytes block;
    int32_t type;
    int32_t expected;
};

// Assembles a type 1 block whose total length follows from its parts, padLen + 3 plus the message,
// so short paddings can be built without a fixed block size.
Bytes signature_block(size_t padLen, Bytes msg)
{
    Bytes b{0x00, 0x01};
    b.insert(b.end(), padLen, 0xFF);
    b.push_back(0x00);
    b.insert(b.end(), msg.begin(), msg.end());
    return b;
}

// The type 2 counterpart. Its padding is a constant nonzero byte, so the first zero after the
// header is the intended separator.
Bytes encryption_block(size_t padLen, Bytes msg)
{
    Bytes b{0x00, 0x02};
    b.insert(b.end(), padLen, 0x5A);
    b.push_back(0x00);
    b.insert(b.end(), msg.begin(), msg.end());
    return b;
}

TEST(Pkcs1Unpad, Table)
{
    // The short type 1 block has 2 + 2 + 1 + 7 = 12 bytes, as many as the good one with 2 + 8 + 1
    // + 1, so only the padding can cause the refusal. Type 1 failures may differ in their code,
    // but type 2 failures must not: the code would otherwise tell a caller whether a decrypted
    // block was well formed.
    const UnpadCase cases[] = {
        {"type 1 good", signature_block(8, {0x41}), PKCS1_SIGNATURE_BLOCK, 1},
        // RFC 8017 needs at least 8 padding bytes; a short padding is refused.
        {"type 1 short padding", signature_block(2, {0x41, 1, 2, 3, 4, 5, 6}), PKCS1_SIGNATURE_BLOCK,
         PS_FAILURE},
        {"type 1 byte not FF",
         {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x41},
         PKCS1_SIGNATURE_BLOCK,
         PS_FAILURE},
        {"type 1 no separator", Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         PKCS1_SIGNATURE_BLOCK, PS_LIMIT_FAIL},
        {"type 1 wrong header",
         {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x41},
         PKCS1_SIGNATURE_BLOCK,
         PS_FAILURE},
        {"type 1 empty message", signature_block(9, {}), PKCS1_SIGNATURE_BLOCK, 0},
        {"type 2 good", encryption_block(8, {0x41, 0x42}), PKCS1_ENCRYPTION_BLOCK, 2},
        // Every type-2 failure gives the same code.
        {"type 2 short padding", encryption_block(7, {0x41, 0x42}), PKCS1_ENCRYPTION_BLOCK, PS_FAILURE},
        {"type 2 no separator", Bytes{0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, PKCS1_ENCRYPTION_BLOCK,
         PS_FAILURE},
        {"type 2 wrong type", encryption_block(8, {0x41}), PKCS1_SIGNATURE_BLOCK, PS_FAILURE},
        {"type 2 too long for out", encryption_block(8, Bytes(20, 0x41)), PKCS1_ENCRYPTION_BLOCK, PS_FAILURE},
    };
    for (const UnpadCase &c : cases) {
        // Sixteen bytes hold every good message, while the 20-byte one must be refused for lack of
        // room.
        Bytes out(16);
        EXPECT_EQ(pkcs1UnpadBlock(c.block.data(), static_cast<uint32_t>(c.block.size()), out.data(),
                                  static_cast<uint32_t>(out.size()), c.type),
                  c.expected)
            << c.name;
    }
}

// ---- Raw transform -----------------------------------------------------

TEST_F(Rsa, InputMustBeBelowTheModulus)
{
    // Equality with N is the boundary case, as the input must be strictly smaller.
    const Bytes n = vktest::MbedKey::bytes_of(rsa()->N);
    Bytes out(256);
    for (int32_t type : {PS_RSA_PUBLIC, PS_RSA_PRIVATE}) {
        uint32_t outLen = 256;
        EXPECT_EQ(psRsaTransform(nullptr, n.data(), 256, out.data(), &outLen, rsa(), type), PS_LIMIT_FAIL);
        Bytes above = n;
        above[255] += 1;
        EXPECT_EQ(psRsaTransform(nullptr, above.data(), 256, out.data(), &outLen, rsa(), type),
                  PS_LIMIT_FAIL);
        Bytes below = n;
        // N is odd, so taking one from its last byte needs no borrow and gives exactly N - 1, the
        // largest input allowed.
        below[255] -= 1;
        EXPECT_EQ(psRsaTransform(nullptr, below.data(), 256, out.data(), &outLen, rsa(), type), PS_SUCCESS);
        EXPECT_EQ(outLen, 256u);
    }
    uint32_t outLen = 256;
    EXPECT_EQ(psRsaTransform(nullptr, nullptr, 256, out.data(), &outLen, rsa(), PS_RSA_PUBLIC), PS_ARG_FAIL);
    // outLen carries the capacity in and the length out. The result is as long as the modulus
    // however short the input is, so 255 bytes are too few even for a 10-byte input.
    outLen = 255;
    EXPECT_EQ(psRsaTransform(nullptr, n.data(), 10, out.data(), &outLen, rsa(), PS_RSA_PUBLIC), PS_FAILURE);
}

TEST_F(Rsa, PrivateOperationMatchesMbedTlsWithAndWithoutCrt)
{
    Bytes in(256);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 7 + 1);
    // The input is as long as the modulus, so a small first byte keeps it below N.
    in[0] = 0x12;
    Bytes expected(256);
    ASSERT_EQ(mbedtls_rsa_private(&mbed.ctx, vktest::test_random, nullptr, in.data(), expected.data()), 0);
    psRsaKey_t *k = key.rsa();
    // The same input goes once through the CRT parts and once through the full private exponent;
    // both must equal the mbed TLS result.
    for (int32_t optimized : {1, 0}) {
        k->optimized = optimized;
        Bytes out(256);
        uint32_t outLen = 256;
        ASSERT_EQ(psRsaTransform(nullptr, in.data(), 256, out.data(), &outLen, k, PS_RSA_PRIVATE),
                  PS_SUCCESS);
        EXPECT_EQ(out, expected) << "optimized " << optimized;
    }
}

TEST_F(Rsa, FaultyCrtResultNeverLeaves)
{
    psRsaKey_t *k = key.rsa();
    // Without the CRT path dP would not be used and the change below would prove nothing.
    ASSERT_EQ(k->optimized, 1);
    k->dP.dp[0] ^= 1;  // a computation fault in one half
    const Bytes in(256, 0x01);
    // The fill value shows whether anything was written. A CRT result that is wrong in only one
    // half can reveal a factor of N, so the output must stay untouched and not merely come with an
    // error.
    Bytes out(256, 0xEE);
    uint32_t outLen = 256;
    EXPECT_EQ(psRsaTransform(nullptr, in.data(), 256, out.data(), &outLen, k, PS_RSA_PRIVATE), PS_FAILURE);
    EXPECT_EQ(out, Bytes(256, 0xEE));
    k->dP.dp[0] ^= 1;
}

TEST_F(Rsa, PrivateOperationNeedsTheRandomSource)
{
    monitor.failing = true;
    // Drops the state of a generator that may already be seeded and would otherwise serve this
    // operation without the monitor. The private operation must then fail, not go on without
    // random values.
    psGlobalRngInit();
    const Bytes in(256, 0x01);
    Bytes out(256);
    uint32_t outLen = 256;
    EXPECT_EQ(psRsaTransform(nullptr, in.data(), 256, out.data(), &outLen, rsa(), PS_RSA_PRIVATE),
              PS_FAILURE);
    monitor.failing = false;
}

TEST_F(Rsa, UnusablePublicExponentIsRefused)
{
    psRsaKey_t *k = key.rsa();
    const pstm_digit saved = k->e.dp[0];
    const Bytes in(256, 0x01);
    Bytes out(256);
    // An exponent of 1 would leave the message unchanged. Even exponents have no private
    // counterpart, because (p - 1)(q - 1) is even as well.
    for (pstm_digit e : {1u, 2u, 65536u}) {
        k->e.dp[0] = e;
        uint32_t outLen = 256;
        EXPECT_EQ(psRsaTransform(nullptr, in.data(), 256, out.data(), &outLen, k, PS_RSA_PUBLIC), PS_FAILURE)
            << e;
    }
    k->e.dp[0] = saved;
}

// ---- Encryption and signatures against mbed TLS ------------------------

TEST_F(Rsa, EncryptionInteroperatesWithMbedTls)
{
    // Encryption padding is random, so ciphertexts of the two libraries cannot be compared. Each
    // side decrypts what the other encrypted instead.
    const Bytes msg(32, 0x5C);
    Bytes ct(256);
    ASSERT_EQ(psRsaPublicEncrypt(nullptr, rsa(), msg.data(), 32, ct.data(), 256, nullptr), 256);
    Bytes pt(256);
    size_t ptLen = 0;
    ASSERT_EQ(mbedtls_rsa_pkcs1_decrypt(&mbed.ctx, vktest::test_random, nullptr, MBEDTLS_RSA_PRIVATE, &ptLen,
                                        ct.data(), pt.data(), pt.size()),
              0);
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + static_cast<long>(ptLen)), msg);

    ASSERT_EQ(mbedtls_rsa_pkcs1_encrypt(&mbed.ctx, vktest::test_random, nullptr, MBEDTLS_RSA_PUBLIC, 32,
                                        msg.data(), ct.data()),
              0);
    Bytes mine(64);
    // The return value is the message length, not the buffer size of 64.
    EXPECT_EQ(psRsaPrivateDecrypt(nullptr, rsa(), ct.data(), 256, mine.data(), 64, nullptr), 32);
    EXPECT_EQ(Bytes(mine.begin(), mine.begin() + 32), msg);
}

TEST_F(Rsa, DecryptionChecksLengths)
{
    // Both buffers are one byte short of the modulus size, which is refused as a bad argument.
    Bytes ct(256, 0x01), out(64);
    EXPECT_EQ(psRsaPrivateDecrypt(nullptr, rsa(), ct.data(), 255, out.data(), 64, nullptr), PS_ARG_FAIL);
    Bytes small(255);
    EXPECT_EQ(psRsaPublicEncrypt(nullptr, rsa(), out.data(), 32, small.data(), 255, nullptr), PS_ARG_FAIL);
}

TEST_F(Rsa, SignaturesInteroperateWithMbedTls)
{
    const Bytes hash = sha256({'a', 'b', 'c'});
    Bytes sig(256);
    ASSERT_EQ(psRsaSignDigest(nullptr, key.key, hash.data(), 32, sig.data(), 256, nullptr), 256);
    EXPECT_EQ(mbedtls_rsa_pkcs1_verify(&mbed.ctx, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA256, 32,
                                       hash.data(), sig.data()),
              0);

    Bytes theirs(256);
    ASSERT_EQ(mbedtls_rsa_pkcs1_sign(&mbed.ctx, vktest::test_random, nullptr, MBEDTLS_RSA_PRIVATE,
                                     MBEDTLS_MD_SHA256, 32, hash.data(), theirs.data()),
              0);
    EXPECT_EQ(theirs, sig) << "PKCS#1 v1.5 signatures are deterministic";
    // Verification has to recover the padded block from the signature, and this copy shows that it
    // does not do so in the caller's buffer.
    const Bytes kept = theirs;
    Bytes recovered(32);
    // Returns the digest length and hands back the digest found in the signature. The comparison
    // with the expected hash is left to the caller.
    EXPECT_EQ(psRsaVerifyDigest(nullptr, key.key, theirs.data(), 256, recovered.data(), 32, nullptr), 32);
    EXPECT_EQ(recovered, hash);
    EXPECT_EQ(theirs, kept) << "the caller's signature is not overwritten";
}

TEST_F(Rsa, DigestLengthsAreChecked)
{
    Bytes sig(256), hash(64);
    EXPECT_EQ(psRsaVerifyDigest(nullptr, key.key, sig.data(), 256, hash.data(), 28, nullptr), PS_FAILURE);
    EXPECT_EQ(psRsaSignDigest(nullptr, key.key, hash.data(), 64, sig.data(), 256, nullptr),
              PS_UNSUPPORTED_FAIL);
    // A signature over a SHA-256 DigestInfo does not pass as one of another length.
    const Bytes digest = sha256({'x'});
    ASSERT_EQ(psRsaSignDigest(nullptr, key.key, digest.data(), 32, sig.data(), 256, nullptr), 256);
    // The hash buffer has 64 bytes, so room is not the reason for the refusal: the signature holds
    // a 32-byte digest, and 20 or 48 are asked for. Only the sign of the result is checked, so the
    // exact error code is left open.
    EXPECT_LT(psRsaVerifyDigest(nullptr, key.key, sig.data(), 256, hash.data(), 20, nullptr), 0);
    EXPECT_LT(psRsaVerifyDigest(nullptr, key.key, sig.data(), 256, hash.data(), 48, nullptr), 0);
}

// ---- Key generation ----------------------------------------------------

TEST(RsaGenerate, MakesAWorkingKeyPair)
{
    vktest::SwitchableMonitor monitor;
    psPubKey_t *wrapper = psNewPubKey(nullptr);
    ASSERT_NE(wrapper, nullptr);
    // The type tells psFreePubKey which members to release, so it is set before the key gets any
    // digits.
    wrapper->type = PS_RSA;
    psRsaKey_t *k = &wrapper->key->rsa;
    ASSERT_EQ(psRsaGenerateKey(nullptr, k, 2048, 65537), PS_SUCCESS);
    EXPECT_EQ(k->size, 256u);
    EXPECT_EQ(k->optimized, 0);
    EXPECT_EQ(pstm_bit_length(&k->N), 2048);
    // Generation sees only the inner RSA key, so the size in the wrapper has to be filled in by
    // the caller.
    wrapper->keysize = k->size;

    const Bytes hash(32, 0x33);
    Bytes sig(256), recovered(32);
    ASSERT_EQ(psRsaSignDigest(nullptr, wrapper, hash.data(), 32, sig.data(), 256, nullptr), 256);
    EXPECT_EQ(psRsaVerifyDigest(nullptr, wrapper, sig.data(), 256, recovered.data(), 32, nullptr), 32);
    EXPECT_EQ(recovered, hash);
    k->optimized = 1;  // the CRT parts are filled as well and give the same signature
    Bytes crt(256);
    ASSERT_EQ(psRsaSignDigest(nullptr, wrapper, hash.data(), 32, crt.data(), 256, nullptr), 256);
    EXPECT_EQ(crt, sig);
    psFreePubKey(wrapper);
}

TEST(RsaGenerate, RefusesBadArgumentsAndAnUnseededGenerator)
{
    vktest::SwitchableMonitor monitor;
    // Starts zeroed, so the null digit pointer checked at the end shows that a failed generation
    // leaves no modulus behind.
    psRsaKey_t k{};
    EXPECT_EQ(psRsaGenerateKey(nullptr, &k, 64, 65537), PS_ARG_FAIL);
    // The public exponent must be odd to have an inverse, so 2 is refused before any prime is
    // sought.
    EXPECT_EQ(psRsaGenerateKey(nullptr, &k, 1024, 2), PS_ARG_FAIL);
    EXPECT_EQ(psRsaGenerateKey(nullptr, nullptr, 1024, 65537), PS_ARG_FAIL);
    // Turning the monitor off is enough here; unlike the padding test, no new seeding of the
    // global generator is forced first.
    monitor.failing = true;
    EXPECT_EQ(psRsaGenerateKey(nullptr, &k, 1024, 65537), PS_PLATFORM_FAIL);
    EXPECT_EQ(k.N.dp, nullptr);
}

}  // namespace
