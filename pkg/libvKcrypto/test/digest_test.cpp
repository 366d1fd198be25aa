/*
 * Runs the same checks over seven hash functions by way of a table of init, update and final
 * pointers. Results are compared with published examples, with mbed TLS where it has the
 * algorithm, and with themselves when the input is split differently. Further tests look at the
 * context record itself: what an empty update, a refused final and a successful final do to it. A
 * context must go through init, then updates, then one final, after which it has to be initialised
 * again.
 */
#include <gtest/gtest.h>

#include <mbedtls/md.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vkcrypto/digest.h"
#include "wycheproof.h"

namespace {

using vktest::Bytes;
using vktest::hex;

// The common shape that lets one loop drive every algorithm. By this convention final returns the
// digest size on success and a negative code on failure.
struct Algorithm {
    const char *name;
    uint32_t size;
    void (*init)(psDigestContext_t *);
    void (*update)(psDigestContext_t *, const unsigned char *, uint32_t);
    int32_t (*final)(psDigestContext_t *, unsigned char *);
    mbedtls_md_type_t reference;  // MBEDTLS_MD_NONE where mbed TLS has none
};

void sm3_init(psDigestContext_t *c)
{
    psSm3Init(c);
}

// psSm3Update returns a status and takes a signed length, so it does not fit the table's pointer
// type directly. The status is dropped here and tested separately.
void sm3_update(psDigestContext_t *c, const unsigned char *d, uint32_t n)
{
    psSm3Update(c, d, static_cast<int32_t>(n));
}

// SM3 reports success as 0, where the others return their digest size. Translating it lets the
// shared checks compare with size, while errors pass through unchanged.
int32_t sm3_final(psDigestContext_t *c, unsigned char *out)
{
    const int32_t rc = psSm3Final(c, out);
    return rc == 0 ? static_cast<int32_t>(SM3_HASH_SIZE) : rc;
}

const Algorithm kAlgorithms[] = {
    {"md5", MD5_HASH_SIZE, psMd5Init, psMd5Update, psMd5Final, MBEDTLS_MD_MD5},
    {"sha1", SHA1_HASH_SIZE, psSha1Init, psSha1Update, psSha1Final, MBEDTLS_MD_SHA1},
    {"sha224", SHA224_HASH_SIZE, psSha224Init, psSha224Update, psSha224Final, MBEDTLS_MD_SHA224},
    {"sha256", SHA256_HASH_SIZE, psSha256Init, psSha256Update, psSha256Final, MBEDTLS_MD_SHA256},
    {"sha384", SHA384_HASH_SIZE, psSha384Init, psSha384Update, psSha384Final, MBEDTLS_MD_SHA384},
    {"sha512", SHA512_HASH_SIZE, psSha512Init, psSha512Update, psSha512Final, MBEDTLS_MD_SHA512},
    {"sm3", SM3_HASH_SIZE, sm3_init, sm3_update, sm3_final, MBEDTLS_MD_NONE},
};

// An unknown name throws, so a misspelt table entry fails its test instead of passing unnoticed.
const Algorithm &algorithm(const std::string &name)
{
    for (const Algorithm &a : kAlgorithms)
        if (name == a.name)
            return a;
    throw std::runtime_error("no algorithm " + name);
}

// Digest of the pieces fed as successive updates.
std::string digest(const Algorithm &a, const std::vector<Bytes> &pieces)
{
    psDigestContext_t ctx;
    a.init(&ctx);
    for (const Bytes &p : pieces)
        a.update(&ctx, p.data(), static_cast<uint32_t>(p.size()));
    // 64 bytes hold the longest digest in the table, that of SHA-512. Only the first size bytes
    // are turned into hex.
    unsigned char out[64];
    EXPECT_EQ(a.final(&ctx, out), static_cast<int32_t>(a.size));
    return hex(out, a.size);
}

// Each repetition becomes an update of its own: a million 'a' means a million one-byte calls,
// which also exercises the buffering. An empty text gives one update of length 0.
std::string digest(const Algorithm &a, const std::string &text, size_t repeat = 1)
{
    std::vector<Bytes> pieces(repeat, Bytes(text.begin(), text.end()));
    return digest(a, pieces);
}

// The message hashed is the text repeated the given number of times, so "abcd" with 16 stands for
// 64 bytes.
struct Known_answer {
    const char *algorithm;
    const char *message;
    size_t repeat;
    const char *expected;
};

// 56 bytes, or 448 bits. After the padding byte, a 64-byte block has no room left for the 8-byte
// length, so a second block is needed.
const char *const k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits: the same case for SHA-384 and SHA-512, whose blocks have 128 bytes and
// end in a 16-byte length.
const char *const k896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklm"
                         "nopqrlmnopqrsmnopqrstnopqrstu";

// RFC 1321 appendix A.5, FIPS 180-4 examples (one block, multi-block, a million 'a'), GB/T 32905 appendix A.
const Known_answer kKnownAnswers[] = {
    {"md5", "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5", "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {"md5", "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {"md5", "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5", "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"md5", "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    {"sha1", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1", k448, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"sha1", "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"sha224", "abc", 1, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"sha224", k448, 1, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"sha224", "a", 1000000, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {"sha256", "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", k448, 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha256", "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"sha384", "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"sha384", k896, 1,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"sha384", "a", 1000000,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"sha512", "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"sha512", k896, 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {"sha512", "a", 1000000,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
     "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    {"sm3", "abc", 1, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {"sm3", "abcd", 16, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
};

TEST(Digest, KnownAnswers)
{
    for (const Known_answer &k : kKnownAnswers)
        EXPECT_EQ(digest(algorithm(k.algorithm), k.message, k.repeat), k.expected)
            << k.algorithm << " of \"" << k.message << "\" x" << k.repeat;
}

// Takes the low byte of each draw. The generator is passed in with a fixed seed, so a failure
// repeats with the same data on the next run.
Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<unsigned char>(rng());
    return b;
}

// Every length around the one- and two-block padding boundaries (55/56 of 64,
// 111/112 of 128) and several blocks beyond, against mbed TLS.
TEST(Digest, EveryLengthMatchesMbedTls)
{
    std::mt19937 rng(1);
    const Bytes data = random_bytes(rng, 300);
    for (const Algorithm &a : kAlgorithms) {
        // SM3 has no reference here; its known answers and the split test cover it.
        if (a.reference == MBEDTLS_MD_NONE)
            continue;
        const mbedtls_md_info_t *info = mbedtls_md_info_from_type(a.reference);
        // The end is included, so lengths 0 to 300 are all tried. That also covers empty input and
        // input that ends exactly on a block.
        for (size_t len = 0; len <= data.size(); ++len) {
            unsigned char expected[64];
            ASSERT_EQ(mbedtls_md(info, data.data(), len, expected), 0);
            EXPECT_EQ(digest(a, {Bytes(data.begin(), data.begin() + len)}), hex(expected, a.size))
                << a.name << " of " << len << " bytes";
        }
    }
}

TEST(Digest, RandomSplitsEqualOneCall)
{
    std::mt19937 rng(2);
    const Bytes data = random_bytes(rng, 2000);
    for (const Algorithm &a : kAlgorithms) {
        // The single-call digest is the yardstick, so no outside reference is needed and SM3 takes
        // part too.
        const std::string whole = digest(a, {data});
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<Bytes> pieces;
            for (size_t at = 0; at < data.size();) {
                // Pieces run from 0 to 299 bytes, the last one clipped to what remains. A zero
                // piece does not advance the position and simply adds an empty update in the
                // middle of the stream.
                const size_t n = std::min<size_t>(rng() % 300, data.size() - at);
                pieces.emplace_back(data.begin() + at, data.begin() + at + n);
                at += n;
            }
            EXPECT_EQ(digest(a, pieces), whole) << a.name << " trial " << trial;
        }
    }
}

TEST(Digest, EmptyUpdateLeavesContextUnchanged)
{
    for (const Algorithm &a : kAlgorithms) {
        psDigestContext_t ctx, copy;
        a.init(&ctx);
        a.update(&ctx, reinterpret_cast<const unsigned char *>("abc"), 3);
        // A byte copy of the whole record, so that memcmp sees any change, including one to bytes
        // the algorithm does not use.
        std::memcpy(&copy, &ctx, sizeof ctx);
        // A null pointer is permitted when the length is 0. The three bytes already buffered and
        // the length count must stay as they were.
        a.update(&ctx, nullptr, 0);
        EXPECT_EQ(std::memcmp(&copy, &ctx, sizeof ctx), 0) << a.name;
    }
    psDigestContext_t ctx;
    psSm3Init(&ctx);
    // SM3 answers 1 when the length is zero or negative and there is nothing to take in, and 0
    // once data has been absorbed.
    EXPECT_EQ(psSm3Update(&ctx, reinterpret_cast<const unsigned char *>("a"), 0), 1);
    EXPECT_EQ(psSm3Update(&ctx, reinterpret_cast<const unsigned char *>("a"), -5), 1);
    EXPECT_EQ(psSm3Update(&ctx, reinterpret_cast<const unsigned char *>("a"), 1), 0);
}

TEST(Digest, NullOutputIsRefusedAndContextKept)
{
    for (const Algorithm &a : kAlgorithms) {
        psDigestContext_t ctx, copy;
        a.init(&ctx);
        a.update(&ctx, reinterpret_cast<const unsigned char *>("abc"), 3);
        std::memcpy(&copy, &ctx, sizeof ctx);
        EXPECT_EQ(a.final(&ctx, nullptr), PS_ARG_FAIL) << a.name;
        // The refusal has to come before padding is added or state is cleared, so that the caller
        // can still finish with a proper buffer.
        EXPECT_EQ(std::memcmp(&copy, &ctx, sizeof ctx), 0) << a.name;
    }
}

TEST(Digest, CorruptedBufferCountIsRefused)
{
    unsigned char out[64];
    psDigestContext_t ctx;
    psMd5Init(&ctx);
    // The buffer count stays below the block size in normal use, since a full block is processed
    // at once. A count of 64 would put the padding byte past the buffer.
    ctx.md5.curlen = 64;
    EXPECT_EQ(psMd5Final(&ctx, out), PS_ARG_FAIL);
    psSha1Init(&ctx);
    ctx.sha1.curlen = 64;
    EXPECT_EQ(psSha1Final(&ctx, out), PS_ARG_FAIL);
    psSha256Init(&ctx);
    ctx.sha256.curlen = 64;
    EXPECT_EQ(psSha256Final(&ctx, out), PS_ARG_FAIL);
    // SHA-224 keeps its state in the same member as SHA-256, and the refused call above left the
    // bad count in place, so one setup serves both.
    EXPECT_EQ(psSha224Final(&ctx, out), PS_ARG_FAIL);
    psSha512Init(&ctx);
    // The SHA-512 family has 128-byte blocks, so 128 is its first count out of range. SHA-384
    // shares the member in the same way.
    ctx.sha512.curlen = 128;
    EXPECT_EQ(psSha512Final(&ctx, out), PS_ARG_FAIL);
    EXPECT_EQ(psSha384Final(&ctx, out), PS_ARG_FAIL);
}

TEST(Digest, TruncatedFinalsWriteOnlyTheirSize)
{
    struct Case {
        const char *algorithm;
        uint32_t size;
    };
    for (const Case c : {Case{"sha224", 28}, Case{"sha384", 48}}) {
        const Algorithm &a = algorithm(c.algorithm);
        psDigestContext_t ctx;
        a.init(&ctx);
        unsigned char out[64];
        // SHA-224 and SHA-384 are cut from states of 32 and 64 bytes. The pattern reveals a final
        // that writes the whole state: bytes from 28 or 48 onwards must still be 0xAA.
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(a.final(&ctx, out), static_cast<int32_t>(c.size));
        for (size_t i = c.size; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xAA) << c.algorithm << " wrote byte " << i;
    }
}

TEST(Digest, FinalClearsTheContext)
{
    psDigestContext_t ctx, zero;
    std::memset(&zero, 0, sizeof zero);
    unsigned char out[64];
    for (const Algorithm &a : kAlgorithms) {
        a.init(&ctx);
        a.update(&ctx, reinterpret_cast<const unsigned char *>("secret"), 6);
        a.final(&ctx, out);
        // The comparison covers the whole record and not just the running hash, so message bytes
        // such as "secret" may not remain in the buffer either.
        EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0) << a.name;
    }
}

}  // namespace
