// The argument rules and edge cases of the symmetric classes and the random
// class: tails of each mode, key and IV refusals, MAC padding, AEAD tag and
// AAD rules.
#include <gtest/gtest.h>

#include "provider_test_util.h"

namespace {

using vktest::Bytes;
using vktest::Handle;
using vktest::size32;
using vktest::unhex;

// All of kKey is 16 bytes, so it serves as an AES-128 key and as a MAC key. The tests pass its
// length by hand.
const Bytes kKey = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIv = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
// All 64 bytes are equal, so each prefix and each block of kData looks the same. This lets a test
// use index 0 for the plaintext of a later block.
const Bytes kData(64, 0x5c);

// The AES encryption of one block under kKey.
Bytes aes_block(const Bytes &block)
{
    // This goes through the ECB id 0x2000 without an IV, so a CTR test can rebuild the keystream
    // without using the CTR id that it checks.
    return vktest::cipher(0x2000, kKey, {}, 1, block, 16);
}

// Takes n bytes of a from its start and n bytes of b from b_at. The caller makes sure that b holds
// b_at + n bytes: 5 and 11 use up a 16-byte block exactly.
Bytes xor_bytes(const Bytes &a, const Bytes &b, size_t b_at, size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] ^ b[b_at + i];
    return out;
}

// ---- Cipher tails and starts ---------------------------------------------------------

TEST(ProviderCipherEdge, CtrUpdateWantsBlocksFinishTakesAnyLength)
{
    Handle h(2, 0x2002);
    ASSERT_EQ(vk_pf_cp_sc_start(h, kKey.data(), 16, kIv.data(), 16, 1), 0);
    Bytes out(32);
    uint32_t len = 32;
    // 20 is not a multiple of 16. The refusal leaves len at 32 and the operation started, which is
    // why the finish below can still take the same 20 bytes.
    EXPECT_EQ(vk_pf_cp_sc_update(h, kData.data(), 20, out.data(), &len), -2);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(vk_pf_cp_sc_finish(h, kData.data(), 20, out.data(), &len), 0);
    EXPECT_EQ(len, 20u);
}

// With offset 5, the first 11 bytes of output use keystream bytes 5 to 15 of the block for kIv,
// and the twelfth uses byte 0 of the block for the next counter value.
TEST(ProviderCipherEdge, CtrStartOffsetUsesTheRestOfTheFirstBlock)
{
    Handle h(2, 0x2002);
    const uint32_t offset = 5;
    // The direction is 0 here. CTR XORs the same keystream in both directions, so the expected
    // bytes can still be built from block encryptions.
    ASSERT_EQ(vk_pf_cp_sc_start_ctr(h, kKey.data(), 16, kIv.data(), 16, 0, &offset), 0);
    Bytes out(12);
    uint32_t len = 12;
    ASSERT_EQ(vk_pf_cp_sc_finish(h, kData.data(), 12, out.data(), &len), 0);
    Bytes next = kIv;
    // Adds one to the big-endian counter, doing the work in the loop condition: a byte that wraps
    // to zero carries into the one before it. kIv ends in fd fe ff, so the result ends in fd ff 00
    // and the test covers a carry as well.
    for (size_t i = next.size(); i-- > 0 && ++next[i] == 0;) {
    }
    const Bytes k0 = aes_block(kIv), k1 = aes_block(next);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 11), xor_bytes(kData, k0, 5, 11));
    EXPECT_EQ(out[11], kData[11] ^ k1[0]);
}

// The first block uses a counter of sixteen FF bytes. The second must use the all-zero block,
// which shows that the carry runs through all 128 bits and is dropped at the top.
TEST(ProviderCipherEdge, CtrCounterWrapsToZero)
{
    const Bytes ones(16, 0xFF);
    Handle h(2, 0x2002);
    ASSERT_EQ(vk_pf_cp_sc_start(h, kKey.data(), 16, ones.data(), 16, 1), 0);
    Bytes out(32);
    uint32_t len = 32;
    ASSERT_EQ(vk_pf_cp_sc_update(h, kData.data(), 32, out.data(), &len), 0);
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), xor_bytes(kData, aes_block(Bytes(16, 0)), 0, 16));
}

TEST(ProviderCipherEdge, FinishWithoutDataEndsTheOperation)
{
    Handle h(2, 0x2001);
    ASSERT_EQ(vk_pf_cp_sc_start(h, kKey.data(), 16, kIv.data(), 16, 1), 0);
    uint32_t len = 7;
    // A finish without data writes nothing, so it takes null buffers and leaves len at 7, but it
    // still ends the operation.
    EXPECT_EQ(vk_pf_cp_sc_finish(h, nullptr, 0, nullptr, &len), 0);
    EXPECT_EQ(len, 7u);
    Bytes out(16);
    len = 16;
    // The call has good arguments, so -1 reports the state of the handle. Bad arguments on a
    // started handle give -2.
    EXPECT_EQ(vk_pf_cp_sc_update(h, kData.data(), 16, out.data(), &len), -1);
}

// One start with key_len bytes of key, then a single finish over len bytes that must return
// result.
struct Tail_case {
    uint32_t alg;
    uint32_t key_len;
    uint32_t len;
    int result;
};

TEST(ProviderCipherEdge, TailRules)
{
    // The CTS id 0x2003 needs more than one block, so 16 fails and 17 passes. The XTS id 0x2004
    // needs at least one block, so 0 and 15 fail and 17 passes. The ECB and CBC ids want whole
    // blocks: 12 is no multiple of the 8-byte DES block and 24 none of the 16-byte SM4 block. No
    // data at all is fine for ECB.
    const Tail_case cases[] = {
        {0x2003, 16, 16, -2}, {0x2003, 16, 17, 0}, {0x2004, 32, 15, -2},
        {0x2004, 32, 0, -2},  {0x2004, 32, 17, 0}, {0x2001, 16, 17, -2},
        {0x2006, 8, 12, -2},  {0x2000, 16, 0, 0},  {0x200A, 16, 24, -2},
    };
    const Bytes key(32, 0x42);
    for (const Tail_case &c : cases) {
        Handle h(2, c.alg);
        // The IV must have the block size of the cipher, which is 8 bytes for the DES-CBC id
        // 0x2006. The ECB row passes an IV too, and it is ignored.
        ASSERT_EQ(vk_pf_cp_sc_start(h, key.data(), c.key_len, kIv.data(), c.alg == 0x2006 ? 8 : 16, 1), 0);
        Bytes out(64);
        uint32_t len = 64;
        EXPECT_EQ(vk_pf_cp_sc_finish(h, c.len == 0 ? nullptr : kData.data(), c.len, out.data(), &len),
                  c.result)
            << std::hex << c.alg << " " << std::dec << c.len;
    }
}

// One start call and its expected code. A length of 0 stands for a null pointer, so a row can
// leave out the key or the IV.
struct Start_case {
    const char *what;
    uint32_t alg;
    uint32_t key_len;  // of a key of 0x42 bytes; 0 passes no key
    uint32_t iv_len;   // of an IV of 0x24 bytes; 0 passes no IV
    uint32_t direction;
    int result;
};

TEST(ProviderCipherEdge, StartRules)
{
    // The code tells which argument was refused. A wrong key length gives -131104 for the AES ids
    // and -21 for DES, 3DES and SM4, and a missing key gives -6. A wrong or missing IV and an
    // unknown direction give -2. XTS splits its key in two, so 33 bytes cannot be halved and 16
    // bytes leave halves too short for AES.
    const Start_case cases[] = {
        {"AES key of 20 bytes", 0x2001, 20, 16, 1, -131104},
        {"AES-XTS key of odd length", 0x2004, 33, 16, 1, -131104},
        {"AES-XTS halves of 8 bytes", 0x2004, 16, 16, 1, -131104},
        {"AES without a key", 0x2000, 0, 0, 1, -6},
        {"DES key of 16 bytes", 0x2005, 16, 0, 1, -21},
        {"3DES key of 8 bytes", 0x2007, 8, 0, 1, -21},
        {"3DES without a key", 0x2007, 0, 0, 1, -6},
        {"SM4 key of 24 bytes", 0x2009, 24, 0, 1, -21},
        {"SM4 without a key", 0x2009, 0, 0, 1, -6},
        {"ECB ignores an IV", 0x2000, 16, 12, 1, 0},
        {"CBC with a 12-byte IV", 0x2001, 16, 12, 1, -2},
        {"CBC without an IV", 0x2001, 16, 0, 0, -2},
        {"CTR without an IV", 0x2002, 16, 0, 1, -2},
        {"CTS with an 8-byte IV", 0x2003, 16, 8, 1, -2},
        {"XTS without a tweak", 0x2004, 32, 0, 1, -2},
        {"DES-CBC with a 16-byte IV", 0x2006, 8, 16, 1, -2},
        {"3DES-CBC with an 8-byte IV", 0x2008, 24, 8, 1, 0},
        {"SM4-CBC without an IV", 0x200A, 16, 0, 1, -2},
        {"direction 2", 0x2000, 16, 0, 2, -2},
    };
    const Bytes key(64, 0x42), iv(16, 0x24);
    for (const Start_case &c : cases) {
        // A new handle for each row keeps the outcome of one start from reaching the next.
        Handle h(2, c.alg);
        EXPECT_EQ(vk_pf_cp_sc_start(h, c.key_len == 0 ? nullptr : key.data(), c.key_len,
                                    c.iv_len == 0 ? nullptr : iv.data(), c.iv_len, c.direction),
                  c.result)
            << c.what;
    }
}

TEST(ProviderCipherEdge, CtrOffsetAboveFifteenIsRefused)
{
    Handle h(2, 0x2002);
    // Valid offsets are 0 to 15, positions inside one 16-byte keystream block. 16 would already be
    // the first byte of the next block.
    const uint32_t offset = 16;
    EXPECT_EQ(vk_pf_cp_sc_start_ctr(h, kKey.data(), 16, kIv.data(), 16, 1, &offset), -2);
}

// Each refused call has one bad argument, so no check can hide behind another. The good call at
// the end shows that none of the refusals ended the operation.
TEST(ProviderCipherEdge, UpdateNeedsBuffers)
{
    Handle h(2, 0x2000);
    ASSERT_EQ(vk_pf_cp_sc_start(h, kKey.data(), 16, nullptr, 0, 1), 0);
    Bytes out(32);
    uint32_t len = 32, small = 15;
    EXPECT_EQ(vk_pf_cp_sc_update(h, nullptr, 16, out.data(), &len), -2);
    EXPECT_EQ(vk_pf_cp_sc_update(h, kData.data(), 16, nullptr, &len), -2);
    EXPECT_EQ(vk_pf_cp_sc_update(h, kData.data(), 16, out.data(), nullptr), -2);
    // ECB writes as much as it reads, so a room of 15 bytes is one too few for 16 bytes of input.
    EXPECT_EQ(vk_pf_cp_sc_update(h, kData.data(), 16, out.data(), &small), -2);
    // An update of zero bytes is refused, although a finish of zero bytes is allowed.
    EXPECT_EQ(vk_pf_cp_sc_update(h, kData.data(), 0, out.data(), &len), -2);
    EXPECT_EQ(vk_pf_cp_sc_update(h, kData.data(), 16, out.data(), &len), 0);
}

// ---- MACs ------------------------------------------------------------------------------

TEST(ProviderMacEdge, CbcMacPaddingRules)
{
    Handle h(3, 0x300A);
    ASSERT_EQ(vk_pf_cp_mac_start(h, kKey.data(), 16, nullptr, 0), 0);
    // A MAC update takes any length, unlike a cipher update. Whether the total fits whole blocks
    // is decided in finish.
    ASSERT_EQ(vk_pf_cp_mac_update(h, kData.data(), 17), 0);
    Bytes mac(16);
    uint32_t len = 16;
    EXPECT_EQ(vk_pf_cp_mac_finish_pad(h, mac.data(), &len, 0), -2) << "17 bytes are not whole blocks";
    EXPECT_EQ(vk_pf_cp_mac_finish_pad(h, mac.data(), &len, 2), -2) << "no padding 2";
    // The MAC is 16 bytes, so a room of 15 is refused and len is left as it was. Padding 1 is
    // valid here, so the room is the only fault.
    len = 15;
    EXPECT_EQ(vk_pf_cp_mac_finish_pad(h, mac.data(), &len, 1), -2);
    EXPECT_EQ(len, 15u);
    len = 16;
    EXPECT_EQ(vk_pf_cp_mac_finish_pad(h, mac.data(), &len, 1), 0) << "the refusals left the MAC started";
    Bytes padded(kData.begin(), kData.begin() + 17);
    // Padding 1 fills the last block with bytes that hold the number of bytes added: 17 + 15 = 32,
    // hence fifteen bytes of value 15. The MAC of this text without padding must be the same.
    padded.insert(padded.end(), 15, 15);
    EXPECT_EQ(mac, vktest::mac(0x300A, kKey, padded, 0));
}

TEST(ProviderMacEdge, CbcMacStartsFromTheIvOfTheBlockSize)
{
    const Bytes iv(16, 0x24), short_iv(8, 0x24);
    Handle h(3, 0x300A);
    // The IV must be as long as the 16-byte AES block. Without an IV the start is accepted as
    // well, as the padding test shows.
    EXPECT_EQ(vk_pf_cp_mac_start(h, kKey.data(), 16, short_iv.data(), 8), -2);
    ASSERT_EQ(vk_pf_cp_mac_start(h, kKey.data(), 16, iv.data(), 16), 0);
    ASSERT_EQ(vk_pf_cp_mac_update(h, kData.data(), 32), 0);
    Bytes mac(16);
    uint32_t len = 16;
    ASSERT_EQ(vk_pf_cp_mac_finish(h, mac.data(), &len), 0);
    // A CBC-MAC is the last ciphertext block of a CBC encryption with the same key and IV. For 32
    // bytes that is bytes 16 to 31 of the output.
    const Bytes cbc = vktest::cipher(0x2001, kKey, iv, 1, Bytes(kData.begin(), kData.begin() + 32), 32);
    EXPECT_EQ(mac, Bytes(cbc.end() - 16, cbc.end()));
}

TEST(ProviderMacEdge, DataAndKeyRules)
{
    // An HMAC, a CMAC and a CBC-MAC id, so the rules are checked on each kind of MAC.
    for (uint32_t alg : {0x3003u, 0x3007u, 0x300Au}) {
        Handle h(3, alg);
        EXPECT_EQ(vk_pf_cp_mac_start(h, nullptr, 16, nullptr, 0), -2) << std::hex << alg;
        ASSERT_EQ(vk_pf_cp_mac_start(h, kKey.data(), 16, nullptr, 0), 0);
        EXPECT_EQ(vk_pf_cp_mac_update(h, nullptr, 4), -2) << std::hex << alg;
        Bytes mac(64);
        // Eight bytes are too few for each of the three MACs. Finish refuses the room and does not
        // cut the MAC, and len stays 8.
        uint32_t len = 8;
        EXPECT_EQ(vk_pf_cp_mac_finish(h, mac.data(), &len), -2) << std::hex << alg;
        EXPECT_EQ(len, 8u);
    }
    Handle des(3, 0x3008);
    EXPECT_EQ(vk_pf_cp_mac_start(des, kKey.data(), 16, nullptr, 0), -2) << "a DES key is 8 bytes";
}

// ---- Authenticated encryption --------------------------------------------------------------

const Bytes kNonce = unhex("cafebabefacedbaddecaf888");
// The AAD is 20 bytes, one block and a part of a second, so it also runs through the padding of a
// short AAD block.
const Bytes kAad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");

// The text has the length of the plaintext. The tag is kept apart, with the length chosen at
// start.
struct Sealed {
    Bytes text, tag;
};

// Announces the AAD and text totals at start, which CCM needs before any data, then passes the AAD
// and gives the whole text to finish. The checks are EXPECT because gtest's ASSERT cannot be used
// in a function that returns a value.
Sealed seal(uint32_t alg, const Bytes &plain, uint32_t tag_len)
{
    Handle h(4, alg);
    EXPECT_EQ(
        vk_pf_cp_ae_start(h, kKey.data(), 16, kNonce.data(), 12, 1, tag_len, size32(kAad), size32(plain)), 0);
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data(), size32(kAad)), 0);
    Sealed s{Bytes(plain.size()), Bytes(tag_len)};
    uint32_t len = size32(plain), tlen = tag_len;
    EXPECT_EQ(vk_pf_cp_ae_finish(h, plain.data(), len, s.text.data(), &len, s.tag.data(), &tlen), 0);
    return s;
}

// Decrypts s (all text in finish) with the given tag bytes and length.
int open_sealed(uint32_t alg, const Sealed &s, const uint8_t *tag, uint32_t tag_len, uint32_t start_tag_len)
{
    // start_tag_len is what start announces and tag_len is what finish is told. They are separate
    // so that a test can make them differ.
    Handle h(4, alg);
    EXPECT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, kNonce.data(), 12, 0, start_tag_len, size32(kAad),
                                size32(s.text)),
              0);
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data(), size32(kAad)), 0);
    Bytes out(s.text.size());
    uint32_t len = size32(s.text), tlen = tag_len;
    // The cast is needed because finish has one tag parameter for both directions: seal receives
    // the tag through it, and here it carries the tag to compare. A null tag goes with a null
    // length.
    return vk_pf_cp_ae_finish(h, s.text.data(), len, out.data(), &len, const_cast<uint8_t *>(tag),
                              tag == nullptr ? nullptr : &tlen);
}

class ProviderAeadEdge : public testing::TestWithParam<uint32_t> {};

TEST_P(ProviderAeadEdge, DecryptionNeedsTheRightTagOfTheRightLength)
{
    const uint32_t alg = GetParam();
    // 40 bytes are two blocks and a half, so the short last block is covered in both modes.
    const Sealed s = seal(alg, Bytes(kData.begin(), kData.begin() + 40), 16);
    EXPECT_EQ(open_sealed(alg, s, s.tag.data(), 16, 16), 0);
    Bytes changed = s.tag;
    changed[5] ^= 1;
    EXPECT_EQ(open_sealed(alg, s, changed.data(), 16, 16), -2);
    // The 12 bytes are a correct prefix of the tag. They are still refused, since the length must
    // be the 16 announced at start.
    EXPECT_EQ(open_sealed(alg, s, s.tag.data(), 12, 16), -2) << "*tag_len differs from the start's";
    EXPECT_EQ(open_sealed(alg, s, nullptr, 0, 16), -2) << "no tag, no authentication";
}

TEST_P(ProviderAeadEdge, TruncatedTagIsTheFullTagCut)
{
    const uint32_t alg = GetParam();
    const Sealed full = seal(alg, Bytes(kData.begin(), kData.begin() + 40), 16);
    const Sealed cut = seal(alg, Bytes(kData.begin(), kData.begin() + 40), 8);
    // Only GCM makes a short tag by cutting the full one. CCM puts the tag length into its first
    // MAC block, so its 8-byte tag differs from the first 8 bytes of the 16-byte tag.
    if (alg == 0x4000) {
        EXPECT_EQ(cut.tag, Bytes(full.tag.begin(), full.tag.begin() + 8));
    }
    EXPECT_EQ(open_sealed(alg, cut, cut.tag.data(), 8, 8), 0);
}

TEST_P(ProviderAeadEdge, TagAndNonceLengthsAreCheckedAtStart)
{
    const uint32_t alg = GetParam();
    const Bytes nonce(16, 1);
    // Both modes refuse these lengths. The tests above use 8 and 16 as lengths that are accepted.
    for (uint32_t tag_len : {0u, 1u, 2u, 3u, 5u, 17u, 32u}) {
        Handle h(4, alg);
        EXPECT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, nonce.data(), 12, 1, tag_len, 0, 0), -2) << tag_len;
    }
    // GCM takes other nonce lengths than 12, so only the empty nonce is listed. CCM takes 7 to 13
    // bytes, and 6 and 14 lie just outside that range.
    const std::vector<uint32_t> bad_nonces =
        alg == 0x4000 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0, 6, 14, 15, 16};
    for (uint32_t nonce_len : bad_nonces) {
        Handle h(4, alg);
        EXPECT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, nonce.data(), nonce_len, 1, 16, 0, 0), -2)
            << nonce_len;
    }
    Handle h(4, alg);
    // The same key length gives -2 here, where the cipher class answers with -131104.
    EXPECT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 20, nonce.data(), 12, 1, 16, 0, 0), -2)
        << "AES key of 20 bytes";
}

INSTANTIATE_TEST_SUITE_P(Modes, ProviderAeadEdge, testing::Values(0x4000u, 0x4001u));

TEST(ProviderCcmEdge, AadIsCollectedUpToTheAnnouncedTotal)
{
    Handle h(4, 0x4001);
    // Announces 10 bytes of AAD and 16 of text. CCM authenticates both totals and the AAD before
    // the text, so text cannot start until all 10 bytes are in.
    ASSERT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, kNonce.data(), 12, 1, 16, 10, 16), 0);
    Bytes out(16);
    uint32_t len = 16;
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data(), 6), 0);
    EXPECT_EQ(vk_pf_cp_ae_update(h, kData.data(), 16, out.data(), &len), -2) << "text before the whole AAD";
    // 6 + 4 = 10 completes the AAD. From here one more byte is refused, and so is a call with no
    // bytes.
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data() + 6, 4), 0);
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data(), 1), -2);
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data(), 0), -2) << "every later AAD call";
}

TEST(ProviderCcmEdge, TextWhollyInUpdatesGivesTheSameTag)
{
    const Bytes plain(kData.begin(), kData.begin() + 32);
    const Sealed once = seal(0x4001, plain, 16);
    Handle h(4, 0x4001);
    ASSERT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, kNonce.data(), 12, 1, 16, size32(kAad), 32), 0);
    ASSERT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data(), size32(kAad)), 0);
    Bytes text(32), tag(16);
    uint32_t len = 32, tlen = 16;
    ASSERT_EQ(vk_pf_cp_ae_update(h, plain.data(), 32, text.data(), &len), 0);
    // No text is left for finish, so its room is 0 and its output null. The tag must match that of
    // seal, which gave all the text to finish.
    len = 0;
    ASSERT_EQ(vk_pf_cp_ae_finish(h, nullptr, 0, nullptr, &len, tag.data(), &tlen), 0);
    EXPECT_EQ(text, once.text);
    EXPECT_EQ(tag, once.tag);
}

TEST(ProviderCcmEdge, PayloadLengthIsHeldToTheAnnouncedTotal)
{
    Handle h(4, 0x4001);
    // A 13-byte nonce leaves a 2-byte length field: below 65536 bytes.
    EXPECT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, kData.data(), 13, 1, 16, 0, 65536), -2);
    // The refused start does not spoil the handle, and a second start on it succeeds. The 13 nonce
    // bytes come from kData.
    ASSERT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, kData.data(), 13, 1, 16, 0, 40), 0);
    Bytes out(64), tag(16);
    uint32_t len = 64, tlen = 16;
    // 39 bytes fall short of the 40 announced. Unlike a refused buffer this ends the operation, so
    // even the right length gets -1 afterwards.
    EXPECT_EQ(vk_pf_cp_ae_finish(h, kData.data(), 39, out.data(), &len, tag.data(), &tlen), -2);
    EXPECT_EQ(vk_pf_cp_ae_finish(h, kData.data(), 40, out.data(), &len, tag.data(), &tlen), -1)
        << "a text total that differs from the announced one ends the operation";
}

TEST(ProviderGcmEdge, AadAfterTextIsRefused)
{
    Handle h(4, 0x4000);
    // Both totals are announced as 0, yet the text below is accepted: GCM is not held to them as
    // CCM is.
    ASSERT_EQ(vk_pf_cp_ae_start(h, kKey.data(), 16, kNonce.data(), 12, 1, 16, 0, 0), 0);
    Bytes out(16);
    uint32_t len = 16;
    ASSERT_EQ(vk_pf_cp_ae_update(h, kData.data(), 16, out.data(), &len), 0);
    // GCM hashes the AAD ahead of the ciphertext, so none can be added once text has gone in.
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, kAad.data(), 4), -2);
}

// ---- Random --------------------------------------------------------------------------------

TEST(ProviderRandom, LongRequestsAreServedInPieces)
{
    // The buffers start as zeros, so a part that was not filled would show. The lengths 1025 and
    // 4100 are no round sizes and leave a short rest.
    Bytes a(4100, 0), b(4100, 0);
    EXPECT_EQ(vk_pf_cp_rd_random(nullptr, a.data(), 1025), 0);
    EXPECT_EQ(vk_pf_cp_rd_random(nullptr, b.data(), size32(b)), 0);
    // Two separate draws of 1025 bytes are equal only with negligible probability, so a match
    // means repeated output.
    EXPECT_NE(Bytes(a.begin(), a.begin() + 1025), Bytes(b.begin(), b.begin() + 1025));
    EXPECT_NE(Bytes(b.end() - 16, b.end()), Bytes(16, 0)) << "the last piece is filled too";
    // A null buffer is fine as long as nothing is asked for.
    EXPECT_EQ(vk_pf_cp_rd_random(nullptr, nullptr, 0), 0);
}

}  // namespace
