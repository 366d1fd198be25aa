/*
 * Checks HMAC over MD5, SHA-1 and the SHA-2 family against RFC and Wycheproof vectors, and then
 * the calling rules around keys, outputs and contexts. Small wrappers choose the library function
 * from the digest size, so one loop can cover every hash. The one-shot wrapper makes a single
 * call, while the streaming one goes through init, updates and final in that order on a local
 * context. Success is the MAC length for one-shot and final calls but 0 for init, and the
 * expectations depend on that difference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vkcrypto/hmac.h"
#include "wycheproof.h"

namespace {

using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes repeated(unsigned char byte, size_t n)
{
    return Bytes(n, byte);
}

// Both ends are included: counting(1, 25) gives 25 bytes from 0x01 to 0x19. The loop variable is
// wider than a byte, so the loop also ends when `to` is 255, where an unsigned char would wrap to
// 0.
Bytes counting(unsigned char from, unsigned char to)
{
    Bytes b;
    for (unsigned v = from; v <= to; ++v)
        b.push_back(static_cast<unsigned char>(v));
    return b;
}

// hashSize 16 is MD5 and 20 SHA-1; the SHA-2 sizes go through psHmacSha2.
int32_t hmac_once(uint32_t hashSize, const Bytes &key, const Bytes &data, unsigned char *out,
                  unsigned char *keyBuf = nullptr, uint32_t *keyLenUsed = nullptr)
{
    const auto keyLen = static_cast<uint32_t>(key.size());
    const auto len = static_cast<uint32_t>(data.size());
    // The size alone picks the function. Sizes other than 16 and 20 are passed on to psHmacSha2,
    // which is left to refuse those it does not know.
    if (hashSize == MD5_HASH_SIZE)
        return psHmacMd5(key.data(), keyLen, data.data(), len, out, keyBuf, keyLenUsed);
    if (hashSize == SHA1_HASH_SIZE)
        return psHmacSha1(key.data(), keyLen, data.data(), len, out, keyBuf, keyLenUsed);
    return psHmacSha2(key.data(), keyLen, data.data(), len, out, keyBuf, keyLenUsed, hashSize);
}

// Returns 0 on success, unlike hmac_once and hmac_final. The size given here must be given again
// to the updates and to hmac_final, as they choose their functions by it too.
int32_t hmac_init(psHmacContext_t *ctx, uint32_t hashSize, const Bytes &key)
{
    const auto keyLen = static_cast<uint32_t>(key.size());
    return hashSize == MD5_HASH_SIZE    ? psHmacMd5Init(ctx, key.data(), keyLen)
           : hashSize == SHA1_HASH_SIZE ? psHmacSha1Init(ctx, key.data(), keyLen)
                                        : psHmacSha2Init(ctx, key.data(), keyLen, hashSize);
}

// Returns the MAC length on success, so callers compare the result with hashSize and not with 0.
int32_t hmac_final(psHmacContext_t *ctx, uint32_t hashSize, unsigned char *out)
{
    return hashSize == MD5_HASH_SIZE    ? psHmacMd5Final(ctx, out)
           : hashSize == SHA1_HASH_SIZE ? psHmacSha1Final(ctx, out)
                                        : psHmacSha2Final(ctx, out, hashSize);
}

// The same MAC through init, updates of the given piece size, and final.
int32_t hmac_stream(uint32_t hashSize, const Bytes &key, const Bytes &data, size_t piece, unsigned char *out)
{
    psHmacContext_t ctx;
    const int32_t rc = hmac_init(&ctx, hashSize, key);
    // An init failure is handed back as it is. It cannot be mistaken for success, as callers
    // expect the MAC length.
    if (rc != 0)
        return rc;
    // The piece must not be 0, or the loop would never advance. Empty data makes no update call at
    // all and goes straight to final.
    for (size_t at = 0; at < data.size(); at += piece) {
        // The last piece is cut to what is left: 28 bytes in pieces of 7 make four updates, and in
        // pieces of 64 a single one of 28.
        const auto n = static_cast<uint32_t>(std::min(piece, data.size() - at));
        if (hashSize == MD5_HASH_SIZE)
            psHmacMd5Update(&ctx, data.data() + at, n);
        else if (hashSize == SHA1_HASH_SIZE)
            psHmacSha1Update(&ctx, data.data() + at, n);
        else
            psHmacSha2Update(&ctx, data.data() + at, n, hashSize);
    }
    return hmac_final(&ctx, hashSize, out);
}

// Owns its key and data, as the buffers they are copied from end with known_answers(). The
// expected text is a bare pointer, which is enough because it points to a string literal.
struct Known_answer {
    std::string source;
    uint32_t hashSize;
    Bytes key;
    Bytes data;
    const char *expected;  // may be a truncated MAC
};

// One hash's MACs of the seven cases of its RFC; case 5's is truncated.
struct Rfc_macs {
    // Entry i belongs to case i + 1, so the order must match the key and data arrays in
    // known_answers().
    const char *hash;
    uint32_t hashSize;
    const char *expected[7];
};

// Pairs the MAC tables with the keys and messages of the cases, which are written down once and
// shared by all hashes. That gives seven records for each of the six hashes, 42 in all.
std::vector<Known_answer> known_answers()
{
    const Bytes hiThere = text("Hi There");
    const Bytes jefeData = text("what do ya want for nothing?");
    const Bytes truncation = text("Test With Truncation");
    const Bytes hashKeyFirst = text("Test Using Larger Than Block-Size Key - Hash Key First");
    const Bytes oneBlock = text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
    const Bytes bigData =
        text("This is a test using a larger than block-size key and a larger than block-size "
             "data. The key needs to be hashed before being used by the HMAC algorithm.");
    const Bytes jefe = text("Jefe");
    const Bytes key25 = counting(1, 25);
    const Rfc_macs rfc2202[] = {
        {"md5",
         16,
         {
             "9294727a3638bb1c13f48ef8158bfc9d",
             "750c783e6ab0b503eaa86e310a5db738",
             "56be34521d144c88dbb8c733f0e8b3f6",
             "697eaf0aca3a3aea3a75164746ffaa79",
             "56461ef2342edc00f9bab995690efd4c",
             "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
             "6f630fad67cda0ee1fb1f562db3aa53e",
         }},
        {"sha1",
         20,
         {
             "b617318655057264e28bc0b6fb378c8ef146be00",
             "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
             "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
             "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
             "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04",
             "aa4ae5e15272d00e95705637ce8a3b55ed402112",
             "e8e99d0f45237d786d6bbaa7965c7808bbff1a91",
         }},
    };
    // The fifth entry of each hash here has 32 digits, that is 16 bytes, whatever the digest size.
    // In the table above the fifth entries are full MACs.
    const Rfc_macs rfc4231[] = {
        {"sha224",
         28,
         {
             "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
             "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
             "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
             "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
             "0e2aea68a90c8d37c988bcdb9fca6fa8",
             "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
             "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
         }},
        {"sha256",
         32,
         {
             "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
             "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
             "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
             "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
             "a3b6167473100ee06e0c796c2955552b",
             "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
             "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         }},
        {"sha384",
         48,
         {
             "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb"
             "6",
             "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab2164"
             "9",
             "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f2"
             "7",
             "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cff"
             "b",
             "3abf34c3503b2a23a46efc619baef897",
             "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f4495"
             "2",
             "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523"
             "e",
         }},
        {"sha512",
         64,
         {
             "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e"
             "4"
             "be9d914eeb61f1702e696c203a126854",
             "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6f"
             "d"
             "caeab1a34d4a6b4b636e070a38bce737",
             "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c80"
             "7"
             "b946a337bee8942674278859e13292fb",
             "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc578806"
             "3"
             "a5f19741120c4f2de2adebeb10a298dd",
             "415fad6271580a531d4179bc891d87a6",
             "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5"
             "2"
             "95e64f73f63f0aec8b915a985d786598",
             "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de1"
             "5"
             "134676fb6de0446065c97440fa8c6a58",
         }},
    };
    // The two RFCs' cases differ only in the length of the keys of cases 1, 3 and 5
    // (shortKey) and of cases 6 and 7 (longKey), and in the data of case 7.
    std::vector<Known_answer> all;
    // Appends the seven cases of one hash. The key and data arrays run in case order, so index i
    // joins a key, a message and a MAC; moving an entry in one of them alone would pair the wrong
    // ones.
    auto add = [&](const char *rfc, const Rfc_macs &m, size_t shortKey, size_t longKey,
                   const Bytes &lastData) {
        const Bytes keys[7] = {repeated(0x0b, shortKey), jefe,
                               repeated(0xaa, shortKey), key25,
                               repeated(0x0c, shortKey), repeated(0xaa, longKey),
                               repeated(0xaa, longKey)};
        const Bytes data[7] = {hiThere,      jefeData, repeated(0xdd, 50), repeated(0xcd, 50), truncation,
                               hashKeyFirst, lastData};
        // The label names RFC, hash and case, such as "RFC 4231 sha256 6", and is printed when a
        // check fails.
        for (size_t i = 0; i < 7; ++i)
            all.push_back({std::string(rfc) + " " + m.hash + " " + std::to_string(i + 1), m.hashSize, keys[i],
                           data[i], m.expected[i]});
    };
    // The short keys are as long as the digest, 16 bytes for MD5 and 20 for SHA-1. The long key of
    // 80 bytes exceeds the 64-byte block of both, so it has to be hashed first.
    for (const Rfc_macs &m : rfc2202)
        add("RFC 2202", m, m.hashSize, 80, oneBlock);
    // The short keys have 20 bytes for every SHA-2 hash. The long key has 131, which is more than
    // even the 128-byte block of SHA-384 and SHA-512.
    for (const Rfc_macs &m : rfc4231)
        add("RFC 4231", m, 20, 131, bigData);
    return all;
}

TEST(Hmac, RfcKnownAnswersOneShotAndStreamed)
{
    for (const Known_answer &k : known_answers()) {
        // Two digits stand for one byte, so a 32-digit MAC compares just the first 16 bytes of the
        // output. The return value must still be the full length, since the library does not
        // truncate.
        const size_t shown = std::strlen(k.expected) / 2;
        unsigned char out[64];
        ASSERT_EQ(hmac_once(k.hashSize, k.key, k.data, out), static_cast<int32_t>(k.hashSize)) << k.source;
        EXPECT_EQ(hex(out, shown), k.expected) << k.source;
        // Pieces of 1 and 7 bytes leave partly filled blocks, 64 is a whole block for the hashes
        // up to SHA-256, and 200 is longer than the longest message of 152 bytes and so gives one
        // update.
        for (size_t piece : {1, 7, 64, 200}) {
            ASSERT_EQ(hmac_stream(k.hashSize, k.key, k.data, piece, out), static_cast<int32_t>(k.hashSize));
            EXPECT_EQ(hex(out, shown), k.expected) << k.source << " in pieces of " << piece;
        }
    }
}

struct Wycheproof_file {
    const char *name;
    uint32_t hashSize;
};

TEST(Hmac, WycheproofVectors)
{
    const Wycheproof_file files[] = {{"hmac_sha1_test.json", 20},
                                     {"hmac_sha224_test.json", 28},
                                     {"hmac_sha256_test.json", 32},
                                     {"hmac_sha384_test.json", 48},
                                     {"hmac_sha512_test.json", 64}};
    for (const Wycheproof_file &f : files) {
        const nlohmann::json vectors = vktest::load_wycheproof(f.name);
        // Counts the vectors that were really run, to be compared with the total the file states.
        int run = 0;
        for (const auto &group : vectors["testGroups"]) {
            // The file gives the tag size in bits: 128 becomes 16 bytes.
            const size_t tagSize = group["tagSize"].get<size_t>() / 8;
            for (const auto &t : group["tests"]) {
                const Bytes tag = unhex(t["tag"]);
                unsigned char out[64];
                ASSERT_EQ(hmac_once(f.hashSize, unhex(t["key"]), unhex(t["msg"]), out),
                          static_cast<int32_t>(f.hashSize));
                // The full MAC is computed and just its first tagSize bytes are compared, which
                // covers truncated tags. The size is tested first so that memcmp never reads past
                // a tag that is shorter than its group says.
                const bool same = tag.size() == tagSize && std::memcmp(out, tag.data(), tagSize) == 0;
                // Checks both directions at once: a valid tag has to match and a tag with any
                // other result has to differ.
                EXPECT_EQ(same, t["result"] == "valid") << f.name << " tcId " << t["tcId"];
                ++run;
            }
        }
        // A group or test list that was not found would otherwise pass as an empty loop.
        EXPECT_EQ(run, vectors["numberOfTests"].get<int>()) << f.name;
    }
}

// A key length with the expectation whether the library replaces the key by its digest, which it
// does when the key is longer than the hash's block.
struct Key_case {
    uint32_t hashSize;
    size_t keyLen;
    bool prehashed;
};

// Follows what the one-shot call reports about the key it used: the digest and its length for a
// long key, or the original length and an untouched buffer for a short one. The same MAC must then
// come out without a key buffer and through the streaming calls.
TEST(Hmac, OneShotKeyContract)
{
    // The lengths lie around the block size, 64 bytes up to SHA-256 and 128 for SHA-384 and
    // SHA-512. So 64 bytes are used as they are and 65 are hashed with SHA-256, while 100 bytes
    // still fit for SHA-512 and 129 do not.
    const Key_case cases[] = {{32, 64, false}, {32, 65, true}, {64, 100, false}, {64, 129, true},
                              {20, 64, false}, {20, 65, true}, {16, 80, true},   {48, 128, false}};
    const Bytes data = text("message");
    for (const Key_case &c : cases) {
        Bytes key(c.keyLen);
        // Gives 1, 8, 15 and so on modulo 256. As 7 is odd, no value repeats within these lengths,
        // so a key read from a wrong offset would change the MAC.
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<unsigned char>(i * 7 + 1);
        unsigned char keyBuf[64], out[64], expected[64];
        // The fill shows whether the buffer was written: 64 untouched bytes of 0xEE print as 128
        // letters e.
        std::memset(keyBuf, 0xEE, sizeof keyBuf);
        uint32_t used = 0;
        ASSERT_EQ(hmac_once(c.hashSize, key, data, out, keyBuf, &used), static_cast<int32_t>(c.hashSize));
        if (c.prehashed) {
            // The reported length is that of the digest and not of the key passed in, so a caller
            // that goes on with keyBuf has to use this length.
            EXPECT_EQ(used, c.hashSize);
            // The MAC with the digest as key is the same MAC.
            const Bytes digestKey(keyBuf, keyBuf + c.hashSize);
            ASSERT_EQ(hmac_once(c.hashSize, digestKey, data, expected), static_cast<int32_t>(c.hashSize));
            EXPECT_EQ(hex(out, c.hashSize), hex(expected, c.hashSize));
        } else {
            EXPECT_EQ(used, c.keyLen);
            EXPECT_EQ(hex(keyBuf, sizeof keyBuf), std::string(128, 'e')) << "key buffer touched";
        }
        // A long key without a key buffer works as well, and init pre-hashes the same way.
        unsigned char noBuf[64];
        ASSERT_EQ(hmac_once(c.hashSize, key, data, noBuf), static_cast<int32_t>(c.hashSize));
        EXPECT_EQ(hex(noBuf, c.hashSize), hex(out, c.hashSize));
        // The 7-byte message goes in as 3, 3 and 1 bytes.
        ASSERT_EQ(hmac_stream(c.hashSize, key, data, 3, noBuf), static_cast<int32_t>(c.hashSize));
        EXPECT_EQ(hex(noBuf, c.hashSize), hex(out, c.hashSize));
    }
}

TEST(Hmac, KeyPreHashIsTheDigestOfTheKey)
{
    // RFC 4231 case 6: the 131-byte key is replaced by its SHA-256 digest.
    const Bytes key = repeated(0xaa, 131);
    unsigned char keyBuf[32], out[32];
    uint32_t used = 0;
    // One byte of the key serves as the message, because the MAC is not compared here; the call is
    // made for what it leaves in keyBuf and used.
    ASSERT_EQ(psHmacSha2(key.data(), 131, key.data(), 1, out, keyBuf, &used, 32), 32);
    psDigestContext_t ctx;
    // The digest is computed separately through the SHA-256 functions, so the check does not rest
    // on the HMAC code's own hashing.
    psSha256Init(&ctx);
    psSha256Update(&ctx, key.data(), 131);
    unsigned char digest[32];
    psSha256Final(&ctx, digest);
    EXPECT_EQ(hex(keyBuf, 32), hex(digest, 32));
    EXPECT_EQ(used, 32u);
}

TEST(Hmac, UnknownHashSizeIsRefused)
{
    const Bytes key = text("key");
    // 16 and 20 are good sizes for hmac_once, which sends them to MD5 and SHA-1, but the SHA-2
    // functions called directly here must refuse them.
    for (uint32_t size : {0u, 16u, 20u, 33u, 128u}) {
        unsigned char out[64];
        std::memset(out, 0x5A, sizeof out);
        // Never initialised, since every init below is refused. Update and final therefore have to
        // reject the size before they use the context.
        psHmacContext_t ctx;
        EXPECT_EQ(psHmacSha2Init(&ctx, key.data(), 3, size), PS_ARG_FAIL) << size;
        EXPECT_EQ(psHmacSha2Update(&ctx, key.data(), 3, size), PS_ARG_FAIL) << size;
        EXPECT_EQ(psHmacSha2Final(&ctx, out, size), PS_ARG_FAIL) << size;
        EXPECT_EQ(psHmacSha2(key.data(), 3, key.data(), 3, out, nullptr, nullptr, size), PS_ARG_FAIL) << size;
        // All 64 bytes must still hold the fill, so a refused call may not even clear the output.
        EXPECT_EQ(hex(out, sizeof out), hex(Bytes(64, 0x5A).data(), 64)) << "output written";
    }
}

// Covers a missing output for all six hashes, through the streamed path, a direct final and the
// one-shot call. The direct final must also leave the context as it was.
TEST(Hmac, NullOutputIsRefusedAndContextKept)
{
    const Bytes key = text("key");
    for (uint32_t size : {16u, 20u, 28u, 32u, 48u, 64u}) {
        psHmacContext_t ctx, copy;
        ASSERT_EQ(hmac_stream(size, key, key, 1, nullptr), PS_ARG_FAIL);
        hmac_init(&ctx, size, key);
        // Takes a bytewise copy of the whole context, so the comparison after the refused final
        // notices a change in any field, including a cleared pad.
        std::memcpy(&copy, &ctx, sizeof ctx);
        EXPECT_EQ(hmac_final(&ctx, size, nullptr), PS_ARG_FAIL) << size;
        EXPECT_EQ(std::memcmp(&copy, &ctx, sizeof ctx), 0) << size;
        EXPECT_EQ(hmac_once(size, key, key, nullptr), PS_ARG_FAIL) << size;
    }
}

// The pad is derived from the key, so it must not stay in memory once the MAC is done. The test
// reads the context after a successful final to see that it is gone.
TEST(Hmac, FinalClearsThePad)
{
    psHmacContext_t ctx;
    const Bytes key = text("key");
    psHmacSha2Init(&ctx, key.data(), 3, 32);
    unsigned char out[32];
    ASSERT_EQ(psHmacSha2Final(&ctx, out, 32), 32);
    // 256 zero digits are 128 bytes. The whole pad array has to be cleared, although SHA-256 uses
    // a block of just 64 bytes, and the comparison also fails if the array changes size.
    EXPECT_EQ(hex(ctx.pad, sizeof ctx.pad), std::string(256, '0'));
}

}  // namespace
