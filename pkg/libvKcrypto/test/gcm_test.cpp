// GCM: the SP 800-38D test cases however the AAD and text are split, the
// bulk path, tag lengths and the refusals.
#include <gtest/gtest.h>

#include "symmetric_util.h"
#include "vkcrypto/modes.h"

using vktest::Aes;
using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

// All fields are hexadecimal text, decoded with unhex at the point of use, and outputs are
// compared as text too, so the digits must be lower case.
struct GcmCase {
    const char *key, *iv, *plain, *aad, *cipher, *tag;
};

const char *const kKey3 = "feffe9928665731c6d6a8f9467308308";
// 60 bytes are three whole blocks and 12 bytes more, so the cases that use it end in a partial
// block.
const char *const kPlain60 = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39";
const char *const kAad20 = "feedfacedeadbeeffeedfacedeadbeefabaddad2";

// The IVs are 12, 8 and 60 bytes long. A 12-byte IV forms the first counter block directly, while
// other lengths are run through GHASH, so the last two cases cover the second way.
// FinishComparesTheTagOfAnAllowedLength picks its case by index 3, so the order matters.
const GcmCase kCases[] = {
    {"00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {kKey3, "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {kKey3, "cafebabefacedbaddecaf888", kPlain60, kAad20,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {kKey3, "cafebabefacedbad", kPlain60, kAad20,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
     "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {kKey3,
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
     "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b",
     kPlain60, kAad20,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca7"
     "01e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
};

// Selects between the plain calls and the bulk calls, which take a CTR stream function as an extra
// argument. Both must give the same output and tag.
enum class Path { bytes, bulk };

// Runs one message with the AAD and the text cut into the given pieces.
Bytes run(const Aes &aes, const GcmCase &c, bool encrypt, const std::vector<uint32_t> &aad_split,
          const std::vector<uint32_t> &text_split, Path path, uint8_t tag[16])
{
    psGcmContext ctx;
    // GCM uses the block cipher in its encrypting direction for both encryption and decryption, so
    // one callback and one key schedule serve both.
    psGcmInit(&ctx, &aes.ctx, psMaskedAesBlockEncrypt);
    const Bytes iv = unhex(c.iv);
    EXPECT_EQ(psGcmSetIv(&ctx, iv.data(), static_cast<uint32_t>(iv.size())), 0);
    const Bytes aad = unhex(c.aad);
    // Counts the bytes already consumed. The pieces of a split have to add up to the whole length,
    // or the tail would be left out of the tag.
    uint32_t off = 0;
    for (uint32_t n : aad_split) {
        EXPECT_EQ(psGcmAad(&ctx, aad.data() + off, n), 0);
        off += n;
    }
    const Bytes in = unhex(encrypt ? c.plain : c.cipher);
    Bytes out(in.size());
    off = 0;
    for (uint32_t n : text_split) {
        int rc;
        if (path == Path::bulk)
            rc = encrypt
                     ? psGcmEncryptBulk(&ctx, in.data() + off, out.data() + off, n, vktest::aes_ctr_stream)
                     : psGcmDecryptBulk(&ctx, in.data() + off, out.data() + off, n, vktest::aes_ctr_stream);
        else
            rc = encrypt ? psGcmEncrypt(&ctx, in.data() + off, out.data() + off, n)
                         : psGcmDecrypt(&ctx, in.data() + off, out.data() + off, n);
        EXPECT_EQ(rc, 0);
        off += n;
    }
    // Decryption also just computes the tag here; comparing it is left to the caller.
    psGcmTag(&ctx, tag, 16);
    return out;
}

TEST(Gcm, TestCasesInAnySplit)
{
    // The fixed seed makes masks and splits repeat from run to run, so a failure can be
    // reproduced.
    std::mt19937 rng(38);
    for (const GcmCase &c : kCases) {
        const Aes aes(unhex(c.key), true, vktest::random_bytes(rng, PS_AES_MASK_SIZE));
        const auto aad_len = static_cast<uint32_t>(unhex(c.aad).size());
        const auto text_len = static_cast<uint32_t>(unhex(c.plain).size());
        // Trial 0 passes AAD and text whole, the other eleven cut them at random. Each cut is then
        // used on both paths and in both directions, so a mismatch points to the path or the
        // direction and not to a different split.
        for (int trial = 0; trial < 12; ++trial) {
            const auto aad_split =
                trial == 0 ? std::vector<uint32_t>{aad_len} : vktest::random_split(rng, aad_len);
            const auto text_split = trial == 0 ? std::vector<uint32_t>{text_len}
                                               : vktest::random_split(rng, text_len, trial % 2 ? 1 : 7);
            for (Path path : {Path::bytes, Path::bulk}) {
                uint8_t tag[16];
                Bytes out = run(aes, c, true, aad_split, text_split, path, tag);
                EXPECT_EQ(hex(out.data(), out.size()), c.cipher);
                EXPECT_EQ(hex(tag, 16), c.tag);
                out = run(aes, c, false, aad_split, text_split, path, tag);
                EXPECT_EQ(hex(out.data(), out.size()), c.plain);
                EXPECT_EQ(hex(tag, 16), c.tag);
            }
        }
    }
}

TEST(Gcm, FinishComparesTheTagOfAnAllowedLength)
{
    const GcmCase &c = kCases[3];
    const Aes aes(unhex(c.key), true);
    const Bytes tag = unhex(c.tag);
    // Decrypts the whole message in a new context for each attempt, so no attempt depends on the
    // one before. The lengths 12, 20 and 60 are those of the IV, AAD and text of case 3.
    auto finish = [&](const uint8_t *t, uint32_t len) {
        psGcmContext ctx;
        psGcmInit(&ctx, &aes.ctx, psMaskedAesBlockEncrypt);
        const Bytes iv = unhex(c.iv), aad = unhex(c.aad), cipher = unhex(c.cipher);
        psGcmSetIv(&ctx, iv.data(), 12);
        psGcmAad(&ctx, aad.data(), 20);
        Bytes plain(cipher.size());
        psGcmDecrypt(&ctx, cipher.data(), plain.data(), 60);
        return psGcmFinish(&ctx, t, len);
    };
    // A shorter tag is compared with the leading bytes of the full one, so the same tag buffer
    // serves all lengths.
    for (uint32_t len : {16u, 15u, 14u, 13u, 12u, 8u, 4u})
        EXPECT_EQ(finish(tag.data(), len), 0) << len;
    // The bytes handed over are right here, so the refusal comes from the length alone. At 17 the
    // length exceeds the 16-byte buffer and must be refused before the tag is read.
    for (uint32_t len : {0u, 1u, 3u, 5u, 7u, 9u, 11u, 17u})
        EXPECT_EQ(finish(tag.data(), len), -1) << len;
    EXPECT_EQ(finish(nullptr, 16), -1);
    // Changes one bit in each position in turn, which would expose a comparison that skips a byte
    // or stops early.
    for (size_t i = 0; i < 16; ++i) {
        Bytes bad = tag;
        bad[i] ^= 0x01;
        EXPECT_EQ(finish(bad.data(), 16), -1) << i;
    }
}

TEST(Gcm, RefusesEmptyIvAndAadAfterText)
{
    const Aes aes(unhex(kKey3), true);
    psGcmContext ctx;
    psGcmInit(&ctx, &aes.ctx, psMaskedAesBlockEncrypt);
    const Bytes iv(12, 0);
    EXPECT_EQ(psGcmSetIv(&ctx, iv.data(), 0), -1);
    EXPECT_EQ(psGcmSetIv(&ctx, nullptr, 12), -1);
    ASSERT_EQ(psGcmSetIv(&ctx, iv.data(), 12), 0);
    uint8_t byte = 0x42;
    ASSERT_EQ(psGcmAad(&ctx, &byte, 1), 0);
    // Input and output are the same byte, so this also runs the cipher in place.
    ASSERT_EQ(psGcmEncrypt(&ctx, &byte, &byte, 0), 0);
    ASSERT_EQ(psGcmAad(&ctx, &byte, 1), 0) << "an empty text call does not start the text";
    ASSERT_EQ(psGcmEncrypt(&ctx, &byte, &byte, 1), 0);
    // AAD after text has its own code, -2, apart from the -1 for bad arguments and lengths.
    EXPECT_EQ(psGcmAad(&ctx, &byte, 1), -2);
}

TEST(Gcm, TextLimitIsEnforced)
{
    const Aes aes(unhex(kKey3), true);
    psGcmContext ctx;
    psGcmInit(&ctx, &aes.ctx, psMaskedAesBlockEncrypt);
    const Bytes iv(12, 0);
    ASSERT_EQ(psGcmSetIv(&ctx, iv.data(), 12), 0);
    // GCM allows 2^36 - 32 bytes of text. The counter is set 16 short of that, because really
    // encrypting so much would take far too long: 17 bytes are one too many and 16 reach the limit
    // exactly. The second call also shows that the refused one did not use up any of the room.
    ctx.text_len = (1ULL << 36) - 32 - 16;
    uint8_t buf[17] = {};
    EXPECT_EQ(psGcmEncrypt(&ctx, buf, buf, 17), -1);
    EXPECT_EQ(psGcmEncrypt(&ctx, buf, buf, 16), 0);
    // Starts a new message; after the text just encrypted, AAD would be refused with -2 before its
    // length could be tested.
    ASSERT_EQ(psGcmSetIv(&ctx, iv.data(), 12), 0);
    // 2^61 bytes are 2^64 bits, more than the 64-bit length field of GCM can hold, so another byte
    // is refused while an empty call still succeeds.
    ctx.aad_len = 1ULL << 61;
    EXPECT_EQ(psGcmAad(&ctx, buf, 1), -1);
    EXPECT_EQ(psGcmAad(&ctx, buf, 0), 0);
}

}  // namespace
