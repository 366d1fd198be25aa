// Digests and AES-CBC with PKCS#7 padding against published vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "crypto_helpers.h"
#include "openssl_tool.h"
#include "wycheproof.h"

namespace {

using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

// Returns "failed" on an error, which no hex digest can equal, so the comparison in the calling
// test fails.
std::string digest_hex(uint32_t alg, const Bytes &data)
{
    uint8_t out[64];
    uint32_t len = sizeof out;
    if (vk_digest(alg, data.data(), static_cast<uint32_t>(data.size()), out, &len) != 0)
        return "failed";
    return hex(out, len);
}

// Fixed answers for three of the six algorithms; the next test compares the other three with the
// openssl tool.
TEST(VkDigest, KnownAnswers)
{
    const Bytes abc = {'a', 'b', 'c'};
    // RFC 1321, FIPS 180-4 examples.
    EXPECT_EQ(digest_hex(VK_DIGEST_MD5, abc), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(digest_hex(VK_DIGEST_SHA1, abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest_hex(VK_DIGEST_SHA256, abc),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Checks the piecewise hashing against a separate implementation, so the openssl command has to be
// available where the test runs.
TEST(VkDigest, PiecesGiveTheDigestOfTheWhole)
{
    vktest::ScratchDir dir;
    // Two 1 KiB pieces and a tail, exactly two pieces, and less than one.
    for (size_t size : {2500u, 2048u, 1000u}) {
        Bytes data(size);
        // The bytes run 7, 38, 69 and so on modulo 256; as 31 is odd, all 256 values occur before
        // the pattern repeats.
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 31 + 7);
        vktest::write_file(dir.file("d"), data);
        for (const auto &[alg, name] : {std::pair{VK_DIGEST_SHA224, "sha224"},
                                        {VK_DIGEST_SHA384, "sha384"},
                                        {VK_DIGEST_SHA512, "sha512"}}) {
            const std::string line =
                vktest::run("openssl dgst -" + std::string(name) + " -r " + dir.file("d"));
            // With -r the tool prints the digest first, then a space and the file name, so the
            // text before the first space is the digest.
            EXPECT_EQ(digest_hex(alg, data), line.substr(0, line.find(' '))) << size << " " << name;
        }
    }
}

TEST(VkDigest, RefusedArguments)
{
    uint8_t out[64];
    uint32_t len = sizeof out;
    const uint8_t data[1] = {0};
    EXPECT_EQ(vk_digest(VK_DIGEST_SHA256, nullptr, 1, out, &len), -1);
    EXPECT_EQ(vk_digest(VK_DIGEST_SHA256, data, 0, out, &len), -1);
    EXPECT_EQ(vk_digest(VK_DIGEST_SHA256, data, 1, nullptr, &len), -1);
    // Algorithms run from 1 to 6, so 0 and 7 are the nearest values outside on either side.
    EXPECT_EQ(vk_digest(0, data, 1, out, &len), -3);
    EXPECT_EQ(vk_digest(7, data, 1, out, &len), -3);
    len = 16;  // no room for a SHA-256 digest
    // vk_digest does not compare the room itself; the short buffer is refused in the finish step,
    // hence -5 and not -1.
    EXPECT_EQ(vk_digest(VK_DIGEST_SHA256, data, 1, out, &len), -5);
}

// The return code with a copy of the output, which is empty when rc is not 0.
struct Cipher_result {
    int rc;
    Bytes out;
};

Cipher_result encrypt(const Bytes &key, const Bytes &iv, const Bytes &in)
{
    uint8_t *out = nullptr;
    // A marker value: a failing aes_encrypt has to reset the length to 0, which the check below
    // could not see if it started at 0.
    uint32_t len = 12345;
    const int rc = aes_encrypt(VK_AES_CBC, VK_PAD_PKCS7, key.data(), static_cast<uint32_t>(key.size()),
                               iv.data(), static_cast<uint32_t>(iv.size()), in.data(),
                               static_cast<uint32_t>(in.size()), &out, &len);
    Cipher_result r{rc, rc == 0 ? Bytes(out, out + len) : Bytes{}};
    if (rc != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(len, 0u);
    }
    // The output was copied into r above, so the buffer can go; after a failure out is null, which
    // free accepts.
    std::free(out);
    return r;
}

// The counterpart of encrypt, though it does not check what a failing call leaves in out and len.
Cipher_result decrypt(const Bytes &key, const Bytes &iv, const Bytes &in)
{
    uint8_t *out = nullptr;
    uint32_t len = 0;
    const int rc = aes_decrypt(VK_AES_CBC, VK_PAD_PKCS7, key.data(), static_cast<uint32_t>(key.size()),
                               iv.data(), static_cast<uint32_t>(iv.size()), in.data(),
                               static_cast<uint32_t>(in.size()), &out, &len);
    Cipher_result r{rc, rc == 0 ? Bytes(out, out + len) : Bytes{}};
    std::free(out);
    return r;
}

// NIST SP 800-38A F.2.1, F.2.3, F.2.5: the padded output starts with the
// standard's cipher text and adds one block of padding.
TEST(AesCbc, Sp800_38aWithPaddingBlock)
{
    const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        const char *key;
        const char *cipher;
    };
    // Keys of 16, 24 and 32 bytes, so AES-128, AES-192 and AES-256 are each run over the same IV
    // and plain text.
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const Case &c : cases) {
        const Bytes key = unhex(c.key);
        const Cipher_result enc = encrypt(key, iv, plain);
        ASSERT_EQ(enc.rc, 0) << c.key;
        // The 64 bytes of plain text are already whole blocks, so PKCS#7 adds 16 more, 80 in all.
        // The assertion stops the test on a shorter result, since the next line reads 64 bytes of
        // it.
        ASSERT_EQ(enc.out.size(), 80u);  // a full padding block
        EXPECT_EQ(hex(enc.out.data(), 64), c.cipher) << c.key;
        const Cipher_result dec = decrypt(key, iv, enc.out);
        EXPECT_EQ(dec.rc, 0);
        EXPECT_EQ(dec.out, plain);
    }
}

TEST(AesCbc, WycheproofPkcs5)
{
    const nlohmann::json file = vktest::load_wycheproof("aes_cbc_pkcs5_test.json");
    // Both kinds are counted so that a vector file with no valid or no invalid cases fails the
    // test instead of passing unnoticed.
    int valid = 0;
    int refused = 0;
    for (const auto &group : file["testGroups"])
        for (const auto &t : group["tests"]) {
            const Bytes key = unhex(t["key"]), iv = unhex(t["iv"]), ct = unhex(t["ct"]),
                        msg = unhex(t["msg"]);
            const Cipher_result dec = decrypt(key, iv, ct);
            // An invalid vector only has to be refused; which error code it gets is left open.
            if (t["result"] == "invalid") {
                EXPECT_NE(dec.rc, 0) << t["tcId"];
                ++refused;
                continue;
            }
            EXPECT_EQ(dec.rc, 0) << t["tcId"];
            EXPECT_EQ(dec.out, msg) << t["tcId"];
            // aes_encrypt refuses empty input with -1, as RefusedArguments shows, so an empty
            // message is checked in the decrypt direction alone.
            if (!msg.empty()) {
                const Cipher_result enc = encrypt(key, iv, msg);
                EXPECT_EQ(hex(enc.out.data(), enc.out.size()), t["ct"]) << t["tcId"];
            }
            ++valid;
        }
    EXPECT_GT(valid, 0);
    EXPECT_GT(refused, 0);
}

TEST(AesCbc, LengthsAndBadPadding)
{
    const Bytes key(16, 0x11), iv(16, 0x22);
    // Padding fills 20 bytes up to 32, while 32 bytes, already whole blocks, grow by a full block
    // to 48.
    EXPECT_EQ(encrypt(key, iv, Bytes(20, 1)).out.size(), 32u);
    EXPECT_EQ(encrypt(key, iv, Bytes(32, 1)).out.size(), 48u);
    EXPECT_EQ(decrypt(key, iv, Bytes(20, 0)).rc, -1);  // not whole blocks
    // Plain blocks whose last byte decides the padding: the first two cipher
    // blocks of a padded text decrypt to exactly those bytes.
    struct Case {
        uint8_t last;
        uint8_t before;
        int rc;
    };
    const Case cases[] = {
        {0x00, 0x00, -7},                   // a pad byte of 0 removes nothing: not PKCS#7
        {0x11, 0x11, -7},                   // above the block size
        {0x02, 0x03, -7},                   // the bytes do not all equal the pad
        {0x02, 0x02, 0},  {0x10, 0x10, 0},  // a whole block of padding
    };
    for (const Case &c : cases) {
        // Everything starts as 0x10 and only the last two bytes vary. In the 0x10 case the whole
        // second block is therefore sixteen bytes of 0x10, a valid full block of padding.
        Bytes plain(32, 0x10);
        plain[31] = c.last;
        plain[30] = c.before;
        const Cipher_result enc = encrypt(key, iv, plain);
        ASSERT_EQ(enc.rc, 0);
        // Dropping the third block removes the real padding, leaving the chosen bytes at the end.
        // This works because a CBC block decrypts from itself and the one before it, so the first
        // two do not depend on the third.
        const Cipher_result dec = decrypt(key, iv, Bytes(enc.out.begin(), enc.out.begin() + 32));
        EXPECT_EQ(dec.rc, c.rc) << int{c.last};
        if (c.rc == 0) {
            // A pad of 2 leaves 30 bytes and a pad of 0x10 leaves 16.
            EXPECT_EQ(dec.out.size(), 32u - c.last);
        }
    }
}

// Each call has a single bad argument, so each code stands for one check: -3 for the mode, -4 for
// the padding, -2 for a 15-byte key and -1 for empty input.
TEST(AesCbc, RefusedArguments)
{
    const Bytes key(16, 1), iv(16, 2), in(16, 3);
    uint8_t *out = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(aes_encrypt(2, VK_PAD_PKCS7, key.data(), 16, iv.data(), 16, in.data(), 16, &out, &len), -3);
    EXPECT_EQ(aes_encrypt(VK_AES_CBC, 2, key.data(), 16, iv.data(), 16, in.data(), 16, &out, &len), -4);
    EXPECT_EQ(aes_encrypt(VK_AES_CBC, VK_PAD_PKCS7, key.data(), 15, iv.data(), 16, in.data(), 16, &out, &len),
              -2);
    EXPECT_EQ(aes_encrypt(VK_AES_CBC, VK_PAD_PKCS7, key.data(), 16, iv.data(), 16, in.data(), 0, &out, &len),
              -1);
    EXPECT_EQ(aes_decrypt(2, VK_PAD_PKCS7, key.data(), 16, iv.data(), 16, in.data(), 16, &out, &len), -3);
    EXPECT_EQ(aes_decrypt(VK_AES_CBC, 2, key.data(), 16, iv.data(), 16, in.data(), 16, &out, &len), -4);
    // None of the refused calls may leave a buffer behind, as nothing here would free it.
    EXPECT_EQ(out, nullptr);
}

TEST(RandomBytes, FillsAndRefuses)
{
    uint8_t a[32] = {}, b[32] = {};
    EXPECT_EQ(random_bytes(a, sizeof a), 0);
    EXPECT_EQ(random_bytes(b, sizeof b), 0);
    // Both arrays start as zeros, so calls that answered 0 without filling them would be caught
    // here. Two random 32-byte values agree by chance once in 2^256.
    EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
    EXPECT_EQ(random_bytes(nullptr, 4), -1);
    EXPECT_EQ(random_bytes(a, 0), -1);
}

}  // namespace
