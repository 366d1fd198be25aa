/*
 * Checks PBKDF2 with HMAC-SHA1 against published vectors, against an equivalence that HMAC itself
 * implies, and against arguments it has to refuse. The vector tests turn their inputs into byte
 * buffers and pass them through one helper, which makes the call, expects success and returns the
 * key as hex for comparison. The refusal test calls the function directly, because there the
 * status is the result. Very high iteration counts are skipped in slow builds, and the skipped
 * vectors are counted so that none can go missing unnoticed.
 */
#include <gtest/gtest.h>

#include <string>

#include "vkcrypto/digest.h"
#include "vkcrypto/pbkdf2.h"
#include "wycheproof.h"

namespace {

using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

// A non-NULL pointer also for an empty buffer: the function refuses NULL.
const unsigned char *ptr(const Bytes &b)
{
    // An empty vector may return a null data pointer. The byte is static so that its address stays
    // valid after the return; its value is not read, since the length passed with it is 0.
    static const unsigned char empty = 0;
    return b.empty() ? &empty : b.data();
}

// A failing status is recorded without stopping, so the caller's comparison still runs and adds
// its own context to the report.
std::string derive(const Bytes &password, const Bytes &salt, int32_t rounds, uint32_t keyLen)
{
    Bytes key(keyLen);
    EXPECT_EQ(pkcs5Pbkdf2Sha1(ptr(password), static_cast<uint32_t>(password.size()), ptr(salt),
                              static_cast<uint32_t>(salt.size()), rounds, key.data(), keyLen),
              PS_SUCCESS);
    return hex(key.data(), key.size());
}

// Copies by length, so zero bytes inside the string survive.
Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

TEST(Pbkdf2, Rfc6070)
{
    struct Case {
        std::string password, salt;
        int32_t rounds;
        uint32_t keyLen;
        const char *expected;
    };
    // The strings containing a zero byte are built with explicit lengths, 9 and 5; a plain literal
    // would end after "pass" and "sa". A 25-byte key takes one full 20-byte SHA-1 block and 5
    // bytes of a second, and a 16-byte key cuts the first one short.
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(derive(text(c.password), text(c.salt), c.rounds, c.keyLen), c.expected) << c.password;
}

// Iteration counts above this run only in optimised builds without sanitizers,
// where they take seconds rather than minutes.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int64_t max_iterations = 100000;
#else
constexpr int64_t max_iterations = INT64_MAX;
#endif

TEST(Pbkdf2, WycheproofVectors)
{
    const nlohmann::json vectors = vktest::load_wycheproof("pbkdf2_hmacsha1_test.json");
    int run = 0, skipped = 0;
    for (const auto &group : vectors["testGroups"]) {
        for (const auto &t : group["tests"]) {
            const int64_t rounds = t["iterationCount"].get<int64_t>();
            // Compared as 64 bits before the count is narrowed to int32_t for the call.
            if (rounds > max_iterations) {
                ++skipped;
                continue;
            }
            ASSERT_EQ(t["result"], "valid");
            EXPECT_EQ(derive(unhex(t["password"]), unhex(t["salt"]), static_cast<int32_t>(rounds),
                             t["dkLen"].get<uint32_t>()),
                      t["dk"].get<std::string>())
                << "tcId " << t["tcId"];
            ++run;
        }
    }
    // Every vector must be either run or counted as skipped; the next check keeps a mostly skipped
    // file from passing.
    EXPECT_EQ(run + skipped, vectors["numberOfTests"].get<int>());
    EXPECT_GT(run, 50);
}

TEST(Pbkdf2, LongPasswordIsItsDigest)
{
    // HMAC replaces a key longer than the 64-byte SHA-1 block by its digest, so 100 bytes of
    // password and their 20-byte digest must derive the same key. The 45 bytes asked for span
    // three output blocks.
    const Bytes password(100, 'p');
    Bytes digest(SHA1_HASH_SIZE);
    psDigestContext_t ctx;
    psSha1Init(&ctx);
    psSha1Update(&ctx, password.data(), 100);
    psSha1Final(&ctx, digest.data());
    const Bytes salt = text("salt");
    EXPECT_EQ(derive(password, salt, 3, 45), derive(digest, salt, 3, 45));
}

TEST(Pbkdf2, RefusesBadArguments)
{
    const unsigned char p[] = "pw";
    unsigned char key[20] = {};
    EXPECT_EQ(pkcs5Pbkdf2Sha1(nullptr, 2, p, 2, 1, key, 20), PS_ARG_FAIL);
    EXPECT_EQ(pkcs5Pbkdf2Sha1(p, 2, nullptr, 2, 1, key, 20), PS_ARG_FAIL);
    EXPECT_EQ(pkcs5Pbkdf2Sha1(p, 2, p, 2, 1, nullptr, 20), PS_ARG_FAIL);
    EXPECT_EQ(pkcs5Pbkdf2Sha1(p, 2, p, 2, 1, key, 0), PS_ARG_FAIL);
    // The iteration count is signed and has to be at least 1.
    for (int32_t rounds : {0, -1, -32768})
        EXPECT_EQ(pkcs5Pbkdf2Sha1(p, 2, p, 2, rounds, key, 20), PS_ARG_FAIL) << rounds;
    // None of the refused calls may have written to the key buffer.
    EXPECT_EQ(hex(key, 20), std::string(40, '0'));
}

}  // namespace
