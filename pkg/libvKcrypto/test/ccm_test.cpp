// CCM: the SP 800-38C examples one-shot, through a stream function and
// streamed, and the refusals of lengths the mode does not define.
#include <gtest/gtest.h>

#include "symmetric_util.h"
#include "vkcrypto/core.h"
#include "vkcrypto/modes.h"

using vktest::Aes;
using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

const char *const kKey = "404142434445464748494a4b4c4d4e4f";

// All fields but tag_len are hex strings. The tag is kept apart from cipher and has tag_len bytes,
// so 4 stands for 8 hex digits.
struct CcmCase {
    uint32_t tag_len;
    const char *nonce, *aad, *plain, *cipher, *tag;
};

// SP 800-38C appendix C, examples 1 to 3.
const CcmCase kExamples[] = {
    {4, "10111213141516", "0001020304050607", "20212223", "7162015b", "4dac255d"},
    {6, "1011121314151617", "000102030405060708090a0b0c0d0e0f", "202122232425262728292a2b2c2d2e2f",
     "d2a1f0e051ea5f62081a7792073d593d", "1fc64fbfaccd"},
    {8, "101112131415161718191a1b", "000102030405060708090a0b0c0d0e0f10111213",
     "202122232425262728292a2b2c2d2e2f3031323334353637", "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5",
     "484392fbc1b09951"},
};

// Example 4: 65536 bytes of AAD take the six-byte length encoding.
TEST(Ccm, Sp800_38cExampleWithLongAad)
{
    const Aes aes(unhex(kKey), true);
    // The cast below wraps at 256, so the data is the sequence 00 to FF repeated 256 times.
    Bytes aad(65536);
    for (size_t i = 0; i < aad.size(); ++i)
        aad[i] = static_cast<uint8_t>(i);
    const Bytes nonce = unhex("101112131415161718191a1b1c");
    const Bytes plain = unhex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
    psCcmContext ctx;
    // A tag of 14 bytes and a length field of L = 2 bytes. Nonce and length field share 15 bytes,
    // which is why the nonce set next must have 13.
    ASSERT_EQ(psCcmInit(&ctx, 14, 2, &aes.ctx, psMaskedAesBlockEncrypt), 0);
    ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 32), 0);
    ASSERT_EQ(psCcmAad(&ctx, aad.data(), 65536), 0);
    uint8_t out[32], tag[16];
    ASSERT_EQ(psCcmEncrypt(&ctx, plain.data(), out, 32), 0);
    // The last argument is the capacity of the buffer; the return value is the tag length chosen
    // at init, here 14.
    ASSERT_EQ(psCcmTag(&ctx, tag, 16), 14u);
    EXPECT_EQ(hex(out, 32), "69915dad1e84c6376a68c2967e4dab615ae0fd1faec44cc484828529463ccf72");
    EXPECT_EQ(hex(tag, 14), "b4ac6bec93e8598e7f0dadbcea5b");
}

// The ways through the mode that must agree: the whole text in one call, the whole text through a
// supplied stream function, and updates closed by a final call.
enum class Path { one_shot, bulk, streamed };

struct Result {
    int rc = 0;
    Bytes out;
    Bytes tag;
};

// Runs one example in one direction and returns the status, the text and the computed tag. split
// matters only for Path::streamed and lists the update sizes, which must be whole blocks adding up
// to at most the text length; the final call takes what is left.
Result run(const Aes &aes, const CcmCase &c, bool encrypt, Path path, const std::vector<uint32_t> &split = {})
{
    const Bytes nonce = unhex(c.nonce), aad = unhex(c.aad);
    const Bytes in = unhex(encrypt ? c.plain : c.cipher);
    const auto len = static_cast<uint32_t>(in.size());
    // The nonce length fixes L: the 7-byte nonce of the first example gives 8, the 12-byte nonce
    // of the third gives 3.
    const auto l = static_cast<uint32_t>(15 - nonce.size());
    psCcmContext ctx;
    // Decryption also gets the block encrypt function, because CCM uses the cipher in the forward
    // direction for both the key stream and the MAC.
    EXPECT_EQ(psCcmInit(&ctx, c.tag_len, l, &aes.ctx, psMaskedAesBlockEncrypt), 0);
    // The text length has to be known here, before any data: CCM puts it into the first block that
    // goes through the MAC.
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), static_cast<uint32_t>(nonce.size()), len), 0);
    EXPECT_EQ(psCcmAad(&ctx, aad.data(), static_cast<uint32_t>(aad.size())), 0);
    Result r;
    r.out.resize(len);
    if (path == Path::one_shot) {
        r.rc = encrypt ? psCcmEncrypt(&ctx, in.data(), r.out.data(), len)
                       : psCcmDecrypt(&ctx, in.data(), r.out.data(), len);
    } else if (path == Path::bulk) {
        r.rc = encrypt ? psCcmEncryptBulk(&ctx, in.data(), r.out.data(), len, vktest::aes_ccm_stream<true>)
                       : psCcmDecryptBulk(&ctx, in.data(), r.out.data(), len, vktest::aes_ccm_stream<false>);
    } else {
        uint32_t off = 0;
        for (uint32_t n : split) {
            const int rc = encrypt ? psCcmEncryptUpdate(&ctx, in.data() + off, r.out.data() + off, n)
                                   : psCcmDecryptUpdate(&ctx, in.data() + off, r.out.data() + off, n);
            EXPECT_EQ(rc, 0);
            off += n;
        }
        // When the updates have consumed everything, the final call gets null pointers and length
        // 0. With 16 bytes of text and a split of {16} this is the path taken; with an empty split
        // the final call processes the whole text.
        const uint8_t *rest = off < len ? in.data() + off : nullptr;
        uint8_t *rest_out = off < len ? r.out.data() + off : nullptr;
        r.rc = encrypt ? psCcmEncryptFinal(&ctx, rest, rest_out, len - off)
                       : psCcmDecryptFinal(&ctx, rest, rest_out, len - off);
    }
    r.tag.resize(16);
    // Trims the buffer to the returned tag length so that it compares directly with the expected
    // hex. Decryption takes no tag argument; its computed tag is returned here and the caller does
    // the comparison.
    r.tag.resize(psCcmTag(&ctx, r.tag.data(), 16));
    return r;
}

TEST(Ccm, Sp800_38cExamplesOnEveryPath)
{
    // The fixed seed makes the mask and the random splits the same in each run, so a failure can
    // be repeated.
    std::mt19937 rng(38);
    const Aes aes(unhex(kKey), true, vktest::random_bytes(rng, PS_AES_MASK_SIZE));
    for (const CcmCase &c : kExamples) {
        const auto len = static_cast<uint32_t>(unhex(c.plain).size());
        // The first split sends everything to the final call, the second puts all whole blocks in
        // one update. For 24 bytes that is 16 and then 8; for the 4-byte example it is an update
        // of 0 bytes, which must succeed.
        std::vector<std::vector<uint32_t>> splits = {{}, {len - len % 16}};
        for (int i = 0; i < 6; ++i) {
            // Splits only the part made of whole blocks, in units of 16, since an update refuses
            // partial blocks.
            auto s = vktest::random_split(rng, len - len % 16, 16);
            splits.push_back(s);
        }
        for (bool encrypt : {true, false}) {
            const char *want = encrypt ? c.cipher : c.plain;
            for (Path path : {Path::one_shot, Path::bulk}) {
                const Result r = run(aes, c, encrypt, path);
                EXPECT_EQ(r.rc, 0);
                EXPECT_EQ(hex(r.out.data(), r.out.size()), want);
                EXPECT_EQ(hex(r.tag.data(), r.tag.size()), c.tag);
            }
            for (const auto &split : splits) {
                const Result r = run(aes, c, encrypt, Path::streamed, split);
                EXPECT_EQ(r.rc, 0);
                EXPECT_EQ(hex(r.out.data(), r.out.size()), want);
                EXPECT_EQ(hex(r.tag.data(), r.tag.size()), c.tag);
            }
        }
    }
}

// A message without AAD, streamed, and a second message on the same key.
TEST(Ccm, StreamingWithoutAadAndReuseOfTheKey)
{
    std::mt19937 rng(8);
    const Aes aes(vktest::random_bytes(rng, 16), true);
    const Bytes nonce = vktest::random_bytes(rng, 13);
    // 53 bytes are three blocks and 5 more, so the text ends in a partial block on both the
    // one-shot and the streamed path.
    const Bytes plain = vktest::random_bytes(rng, 53);
    psCcmContext ctx;
    ASSERT_EQ(psCcmInit(&ctx, 16, 2, &aes.ctx, psMaskedAesBlockEncrypt), 0);
    Bytes one(53), tag_one(16);
    ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 53), 0);
    ASSERT_EQ(psCcmEncrypt(&ctx, plain.data(), one.data(), 53), 0);
    ASSERT_EQ(psCcmTag(&ctx, tag_one.data(), 16), 16u);
    // Each round starts with psCcmSetIv alone, without a new init, so the key, tag length and L
    // must survive a finished message. Nonce and text repeat, so both rounds must match the
    // one-shot result exactly.
    for (int round = 0; round < 2; ++round) {
        Bytes two(53), tag_two(16);
        ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 53), 0);
        ASSERT_EQ(psCcmEncryptUpdate(&ctx, plain.data(), two.data(), 32), 0);
        // The final call accepts more than one block: its 21 bytes are a full block and the last
        // 5.
        ASSERT_EQ(psCcmEncryptFinal(&ctx, plain.data() + 32, two.data() + 32, 21), 0);
        ASSERT_EQ(psCcmTag(&ctx, tag_two.data(), 16), 16u);
        EXPECT_EQ(hex(two.data(), 53), hex(one.data(), 53));
        EXPECT_EQ(hex(tag_two.data(), 16), hex(tag_one.data(), 16));
    }
    uint8_t small[15];
    // A buffer too small for the 16-byte tag yields 0, not a shortened tag.
    EXPECT_EQ(psCcmTag(&ctx, small, 15), 0u);
}

TEST(Ccm, RefusesUndefinedTagAndLengthFieldSizes)
{
    const Aes aes(unhex(kKey), true);
    psCcmContext ctx;
    // Valid tag lengths are the even numbers from 4 to 16. 2 is even but too short, 18 is even but
    // too long.
    for (uint32_t m : {0u, 2u, 3u, 5u, 15u, 17u, 18u})
        EXPECT_EQ(psCcmInit(&ctx, m, 3, &aes.ctx, psMaskedAesBlockEncrypt), -1) << m;
    // L must lie between 2 and 8. The huge value guards against a check done on a difference that
    // wraps: 15 - 0xFFFFFFF0 is 31 in 32-bit unsigned arithmetic.
    for (uint32_t l : {0u, 1u, 9u, 15u, 0xFFFFFFF0u})
        EXPECT_EQ(psCcmInit(&ctx, 8, l, &aes.ctx, psMaskedAesBlockEncrypt), -1) << l;
    for (uint32_t m = 4; m <= 16; m += 2)
        EXPECT_EQ(psCcmInit(&ctx, m, 2, &aes.ctx, psMaskedAesBlockEncrypt), 0) << m;
}

TEST(Ccm, RefusesNoncesAndLengthsThatDoNotFit)
{
    const Aes aes(unhex(kKey), true);
    psCcmContext ctx;
    // Longer than any nonce length passed below, so the refusals concern the length given and not
    // the data behind it.
    const Bytes nonce(20, 0x10);
    // L = 8 leaves exactly 7 nonce bytes, so 6 and 8 both fail. Any 32-bit text length fits an
    // 8-byte field, so even 0xFFFFFFFF is accepted.
    ASSERT_EQ(psCcmInit(&ctx, 8, 8, &aes.ctx, psMaskedAesBlockEncrypt), 0);
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), 6, 10), -1);
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), 8, 10), -1);
    EXPECT_EQ(psCcmSetIv(&ctx, nullptr, 7, 10), -1);
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), 7, 0xFFFFFFFF), 0);
    ASSERT_EQ(psCcmInit(&ctx, 8, 2, &aes.ctx, psMaskedAesBlockEncrypt), 0);
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 0x10000), -1) << "64 KiB does not fit L = 2";
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 0xFFFF), 0);
    // L = 3 goes with a 12-byte nonce and ends at 2^24 - 1, so 0xFFFFFF passes and 0x1000000 does
    // not.
    ASSERT_EQ(psCcmInit(&ctx, 8, 3, &aes.ctx, psMaskedAesBlockEncrypt), 0);
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), 12, 0x1000000), -1);
    EXPECT_EQ(psCcmSetIv(&ctx, nonce.data(), 12, 0xFFFFFF), 0);
}

TEST(Ccm, TextMustMatchTheAnnouncedLength)
{
    const Aes aes(unhex(kKey), true);
    const Bytes nonce(13, 0x10);
    uint8_t buf[64] = {};
    uint8_t tag[16];
    psCcmContext ctx;
    ASSERT_EQ(psCcmInit(&ctx, 8, 2, &aes.ctx, psMaskedAesBlockEncrypt), 0);

    ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 32), 0);
    // A refused call must leave the message usable: after these three refusals the 16-byte update
    // still succeeds.
    EXPECT_EQ(psCcmEncrypt(&ctx, buf, buf, 31), -1);
    EXPECT_EQ(psCcmEncryptUpdate(&ctx, buf, buf, 15), -1) << "not whole blocks";
    EXPECT_EQ(psCcmEncryptUpdate(&ctx, buf, buf, 48), -1) << "past the announced length";
    EXPECT_EQ(psCcmEncryptUpdate(&ctx, buf, buf, 16), 0);
    EXPECT_EQ(psCcmEncryptFinal(&ctx, buf, buf, 0), -1) << "short of the announced length";
    // The count is still 8 although the tag is all zero, so a caller has to go by the result of
    // the final call, not by this length.
    EXPECT_EQ(psCcmTag(&ctx, tag, 16), 8u);
    EXPECT_EQ(hex(tag, 8), "0000000000000000") << "no tag after a refused final";

    ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 32), 0);
    EXPECT_EQ(psCcmDecryptUpdate(&ctx, buf, buf, 16), 0);
    // 16 + 17 is one byte more than the 32 announced; the decrypting side enforces the same rule.
    EXPECT_EQ(psCcmDecryptFinal(&ctx, buf, buf, 17), -1);

    ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 32), 0);
    EXPECT_EQ(psCcmEncryptUpdate(&ctx, buf, buf, 16), 0);
    EXPECT_EQ(psCcmEncryptFinal(&ctx, buf, buf, 16), 0);
    EXPECT_EQ(psCcmEncrypt(&ctx, buf, buf, 32), -1) << "a message needs a new nonce";
}

TEST(Ccm, AadOnlyOnceAndBeforeTheText)
{
    const Aes aes(unhex(kKey), true);
    const Bytes nonce(13, 0x10);
    uint8_t buf[32] = {};
    psCcmContext ctx;
    ASSERT_EQ(psCcmInit(&ctx, 8, 2, &aes.ctx, psMaskedAesBlockEncrypt), 0);
    ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 32), 0);
    // An empty AAD call is accepted and does not use up the single AAD call of the message, so the
    // 5 bytes after it still go in.
    EXPECT_EQ(psCcmAad(&ctx, buf, 0), 0);
    EXPECT_EQ(psCcmAad(&ctx, buf, 5), 0);
    EXPECT_EQ(psCcmAad(&ctx, buf, 5), -1);
    // Setting the nonce starts a new message. No AAD is given this time, yet the first text update
    // closes the AAD phase and the call after it is refused.
    ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), 13, 32), 0);
    EXPECT_EQ(psCcmEncryptUpdate(&ctx, buf, buf, 16), 0);
    EXPECT_EQ(psCcmAad(&ctx, buf, 5), -1);
}

}  // namespace
