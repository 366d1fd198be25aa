// Every digest, cipher, MAC and AEAD id of the crypto provider against known
// answers: the examples of FIPS 180, SP 800-38A/B, RFC 4231, GB/T 32907 and
// IEEE 1619 where they exist, values computed with an independent
// implementation elsewhere, and the Wycheproof AEAD and MAC files.
#include <gtest/gtest.h>

#include "provider_test_util.h"

namespace {

using vktest::Bytes;
using vktest::Handle;
using vktest::size32;
using vktest::unhex;

// ---- Digests --------------------------------------------------------------------

struct Digest_case {
    uint32_t alg;
    const char *abc;  // digest of "abc"
};

// The position of a row matters: SplitUpdatesGiveTheSameDigest takes its expected value from
// kDigests[3], the row of 0x1003, so a row added above that one breaks the test.
const Digest_case kDigests[] = {
    {0x1000, "900150983cd24fb0d6963f7d28e17f72"},
    {0x1001, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {0x1002, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {0x1003, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {0x1004,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {0x1005,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d44"
     "23643ce80e2a9ac94fa54ca49f"},
    {0x1006, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
};

TEST(ProviderDigest, EveryIdGivesTheKnownDigestOfAbc)
{
    for (const Digest_case &c : kDigests)
        EXPECT_EQ(vktest::digest(c.alg, vktest::text("abc")), unhex(c.abc)) << std::hex << c.alg;
}

// Feeds the text in three updates of one byte and a fourth of length zero on one handle. The
// result must equal that of a single update, so a partly filled block has to carry over between
// calls.
TEST(ProviderDigest, SplitUpdatesGiveTheSameDigest)
{
    Handle h(1, 0x1003);
    const Bytes abc = vktest::text("abc");
    ASSERT_EQ(vk_pf_cp_md_start(h), 0);
    for (uint8_t c : abc)
        ASSERT_EQ(vk_pf_cp_md_update(h, &c, 1), 0);
    ASSERT_EQ(vk_pf_cp_md_update(h, abc.data(), 0), 0);
    Bytes out(32);
    uint32_t len = 32;
    ASSERT_EQ(vk_pf_cp_md_finish(h, out.data(), &len), 0);
    EXPECT_EQ(out, unhex(kDigests[3].abc));
}

// Takes one handle through two refused calls and then a successful finish, which shows that a
// refusal neither ends the operation nor adds anything to the message.
TEST(ProviderDigest, DigestLengthRules)
{
    Handle h(1, 0x1003);
    Bytes out(64, 0);
    uint32_t len = 31;
    ASSERT_EQ(vk_pf_cp_md_start(h), 0);
    EXPECT_EQ(vk_pf_cp_md_update(h, nullptr, 0), -2);
    // 31 is one byte short of a SHA-256 digest. The call must fail with -2 and leave len at 31,
    // without cutting the digest or reporting the size needed.
    EXPECT_EQ(vk_pf_cp_md_finish(h, out.data(), &len), -2);
    EXPECT_EQ(len, 31u);
    len = 64;
    // The same handle finishes now, without another start. len goes in as the capacity, 64, and
    // comes out as the length written, 32. As no update succeeded, the value is the digest of the
    // empty message.
    EXPECT_EQ(vk_pf_cp_md_finish(h, out.data(), &len), 0);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32),
              unhex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

// ---- Block ciphers -----------------------------------------------------------------

const char *const kPlain = "6b86e6e0a6abc289765db8cbcd3da05a102d8a571e03ac9c9eb76fac45af8e51";
const char *const kAesKey = "2b3f4c92420bce57e3989dce43c2c7c5";
const char *const kAesIv = "000102030405060708090a0b0c0d0e0f";
const char *const kDesKey = "133457799bbcdff1";
const char *const kDes3Key = "0123456789abcdef23456789abcdef01456789abcdef0123";
const char *const kDesIv = "0102030405060708";
const char *const kSm4Key = "0123456789abcdeffedcba9876543210";

struct Cipher_case {
    const char *name;
    uint32_t alg;
    // All hex. An empty iv becomes a null pointer with length 0 in vktest::cipher, as the ECB rows
    // need. plain and cipher must be equally long, since the helper makes its output the size of
    // its input.
    const char *key, *iv, *plain, *cipher;
    // A whole number of blocks in each row: a multiple of 8 for DES and 3DES, of 16 for AES and
    // SM4. With 0 there is no update call and finish gets the whole text; des_cbc sends 24 bytes
    // through update and the last 8 through finish.
    uint32_t head;  // bytes through update, the rest through finish
};

// Texts that end off a block border leave the odd bytes to finish. aes_ctr_partial has 20 bytes,
// 16 by update and 4 by finish. aes_cts has 40, of which finish gets 24, because stealing needs
// the last whole block together with the 8 bytes after it; aes_xts_stealing hands over all 17 at
// once for the same reason.
const Cipher_case kCiphers[] = {
    // SP 800-38A F.1.1, F.2.1, F.5.1
    {"aes_ecb", 0x2000, kAesKey, "", kPlain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf", 16},
    {"aes_cbc", 0x2001, kAesKey, kAesIv, kPlain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2", 16},
    {"aes_ctr", 0x2002, kAesKey, "f0fbc4e6cc98292e97520c3d294b5ac9", kPlain,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff", 0},
    {"aes_ctr_partial", 0x2002, kAesKey, "f0fbc4e6cc98292e97520c3d294b5ac9",
     "6b86e6e0a6abc289765db8cbcd3da05a102d8a57", "874d6191b620e3261bef6864990db6ce9806f66b", 16},
    // CS3: the last two cipher blocks swapped, the stolen block shortened
    {"aes_cts", 0x2003, kAesKey, kAesIv,
     "6b86e6e0a6abc289765db8cbcd3da05a102d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411",
     "7649abac8119b246cee98e9b12e9197d4931b7ebe3959b02a07245ed3eed3d3e5086cb9b507219ee", 16},
    {"aes_cts_whole", 0x2003, kAesKey, kAesIv, kPlain,
     "5086cb9b507219ee95db113a917678b27649abac8119b246cee98e9b12e9197d", 0},
    {"aes_xts", 0x2004, "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0",
     "9a785634120000000000000000000000", kPlain,
     "88f29c0e614ffbd8d406134a5e7efb328a9ba0626681b7d73815f42b2701322e", 16},
    {"aes_xts_stealing", 0x2004, "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0",
     "9a785634120000000000000000000000", "6b86e6e0a6abc289765db8cbcd3da05a10",
     "33cfcd6ade806ee041b853c92c6d653988", 0},
    {"des_ecb", 0x2005, kDesKey, "", kPlain,
     "9222366049a004a47b2d9c05666d77ffb9545dd5e036470a8d295148c61b512a", 8},
    {"des_cbc", 0x2006, kDesKey, kDesIv, kPlain,
     "0a3105fd2446a2c2cf226b783439946cca8a876de6e2331c59b65f5c24fa267d", 24},
    {"des3_ecb", 0x2007, kDes3Key, "", kPlain,
     "714772f339841d34267fcc4bd2949cc3ee11c22a576a303876183f99c0b6de87", 16},
    {"des3_ecb_two_keys", 0x2007, "0123456789abcdef23456789abcdef01", "", kPlain,
     "06ede3d82884090aff322c19f0518486730576972a666e58b6c88cf107340d3d", 16},
    {"des3_cbc", 0x2008, kDes3Key, kDesIv, kPlain,
     "98753c69ede8422e5902277210db965d10ee91c5439bf3ba5433b7757a718ba3", 8},
    // GB/T 32907 example 1, then the same key over the common text
    {"sm4_ecb_standard", 0x2009, kSm4Key, "", kSm4Key, "681edf34d206965e86b3e94f536e4246", 0},
    {"sm4_ecb", 0x2009, kSm4Key, "", kPlain,
     "04986759e497d52811e74954b3b01ddd4bbe417e143fdb168960db244ad9d317", 16},
    {"sm4_cbc", 0x200A, kSm4Key, kAesIv, kPlain,
     "784626c834ab18614677eb2074f2c5575146022d81cd18fef9bc1a1fd3a64d61", 16},
};

class ProviderCipher : public testing::TestWithParam<Cipher_case> {};

TEST_P(ProviderCipher, EncryptsAndDecryptsTheKnownAnswer)
{
    const Cipher_case &c = GetParam();
    const Bytes key = unhex(c.key), iv = unhex(c.iv), plain = unhex(c.plain), cipher = unhex(c.cipher);
    // The direction is 1 to encrypt and 0 to decrypt. Both ways use the same head, so decryption
    // has to accept the same split between update and finish.
    EXPECT_EQ(vktest::cipher(c.alg, key, iv, 1, plain, c.head), cipher);
    EXPECT_EQ(vktest::cipher(c.alg, key, iv, 0, cipher, c.head), plain);
}

INSTANTIATE_TEST_SUITE_P(Ids, ProviderCipher, testing::ValuesIn(kCiphers),
                         [](const testing::TestParamInfo<Cipher_case> &info) {
                             // GoogleTest allows only letters, digits and underscores here and
                             // needs unique names, so the name of a new row has to keep to that.
                             return std::string(info.param.name);
                         });

// ---- MACs ----------------------------------------------------------------------------

struct Mac_case {
    const char *name;
    uint32_t alg;
    // Hex strings that the row doesn't own: some point into kLongKey and kKey100, which have to
    // outlive the table and the copies of its rows.
    const char *key, *data, *mac;
    // Handed to vk_pf_cp_mac_finish_pad. With 1 even a text of whole blocks gets another MAC:
    // cbc_mac_aes and cbc_mac_aes_pad_whole share key and text but not the result.
    uint32_t padding;
};

// RFC 4231 test case 6 and its key and text for the other digests.
std::string repeat(const char *hex, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += hex;
    return out;
}

// 131 bytes is more than the block of every hash in kMacs, 64 or 128 bytes, so each HMAC row with
// this key has to hash it first. These strings must stay above the table: globals of one source
// file are built in order of definition, and the table takes their c_str() while it is built.
const std::string kLongKey = repeat("aa", 131);
const std::string kKey100 = repeat("5a", 100);
const char *const kLongKeyText =
    "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368"
    "204b6579204669727374";
const char *const kPlain40 =
    "6b86e6e0a6abc289765db8cbcd3da05a102d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411";

const Mac_case kMacs[] = {
    {"hmac_md5", 0x3000, kLongKey.c_str(), kLongKeyText, "bfecaf4efff90a3a668f3922fec3762d", 0},
    {"hmac_sha1", 0x3001, kLongKey.c_str(), kLongKeyText, "90d0dace1c1bdc957339307803160335bde6df2b", 0},
    {"hmac_sha224", 0x3002, kLongKey.c_str(), kLongKeyText,
     "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e", 0},
    {"hmac_sha256", 0x3003, kLongKey.c_str(), kLongKeyText,
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", 0},
    {"hmac_sha384", 0x3004, kLongKey.c_str(), kLongKeyText,
     "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952", 0},
    {"hmac_sha512", 0x3005, kLongKey.c_str(), kLongKeyText,
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f7"
     "3f63f0aec8"
     "b915a985d786598",
     0},
    {"hmac_sm3", 0x3006, kLongKey.c_str(), kLongKeyText,
     "b4fd844e13342002f0b2e0690ea7741f1497d993a70494cea601e657bedf67a0", 0},
    // A 100-byte key is hashed first for SHA-256 (block 64) but not for SHA-512 (block 128).
    {"hmac_sha256_100", 0x3003, kKey100.c_str(), "616263",
     "9d939fada85497cb7f42321e1bddb789c9b6f359af92f528181b2cce05682040", 0},
    {"hmac_sha512_100", 0x3005, kKey100.c_str(), "616263",
     "0175f652bc9c78fa2a9f19107db0eb13ddd1f14bb90f413c708ef804e0388c3cfbb74a5bbda9accb7557d3fea031ee1ca8a9a30"
     "037e1e85d"
     "1cf89f07fe7326fb",
     0},
    // RFC 2104 defines the empty key.
    {"hmac_sha256_empty_key", 0x3003, "", "616263",
     "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351", 0},
    // SP 800-38B D.1 (empty and 40 bytes), then the same text with DES and 3DES
    {"cmac_aes_empty", 0x3007, kAesKey, "", "bbb1a6bd0a8d4994cbe59abaa47a0472", 0},
    {"cmac_aes", 0x3007, kAesKey, kPlain40, "dffce61ffb0a0f9cd20d87f3dabcd541", 0},
    {"cmac_des", 0x3008, kDesKey, kPlain40, "df0744f31d1f5f78", 0},
    {"cmac_des3", 0x3009, kDes3Key, kPlain40, "4594903f905fa7bd", 0},
    {"cmac_des3_empty", 0x3009, kDes3Key, "", "7db0d37df936c550", 0},
    // The last block of CBC encryption from a zero IV
    {"cbc_mac_aes", 0x300A, kAesKey, kPlain, "b10a14b900be69417410d6de3d94b31b", 0},
    {"cbc_mac_aes_pad_whole", 0x300A, kAesKey, kPlain, "752bdd1e826acdacb303bd9d34a3762e", 1},
    {"cbc_mac_aes_pad_partial", 0x300A, kAesKey, "6b86e6e0a6abc289765db8cbcd3da05a10",
     "97ea157b09e2b03ab6e5fe796627f1a9", 1},
    {"cbc_mac_des", 0x300B, kDesKey, kPlain, "b61fdb1e45789ab7", 0},
    {"cbc_mac_des3", 0x300C, kDes3Key, kPlain, "6182cfb8dfff20bb", 0},
};

class ProviderMac : public testing::TestWithParam<Mac_case> {};

TEST_P(ProviderMac, GivesTheKnownMac)
{
    const Mac_case &c = GetParam();
    EXPECT_EQ(vktest::mac(c.alg, unhex(c.key), unhex(c.data), c.padding), unhex(c.mac));
}

// Any split into updates gives the same MAC.
TEST_P(ProviderMac, SplitsDoNotMatter)
{
    const Mac_case &c = GetParam();
    const Bytes key = unhex(c.key), data = unhex(c.data);
    // 1 and 7 keep partial blocks buffered between calls, 8 and 16 are the block sizes of DES and
    // AES, and 17 crosses a block border within one call. With 17, a text of 40 bytes goes as 17,
    // 17 and 6.
    for (uint32_t piece : {1u, 7u, 8u, 16u, 17u}) {
        Handle h(3, c.alg);
        ASSERT_EQ(vk_pf_cp_mac_start(h, key.empty() ? nullptr : key.data(), size32(key), nullptr, 0), 0);
        for (uint32_t at = 0; at < data.size(); at += piece) {
            const uint32_t n = std::min<uint32_t>(piece, size32(data) - at);
            ASSERT_EQ(vk_pf_cp_mac_update(h, data.data() + at, n), 0);
        }
        // 64 bytes hold the longest MAC here, HMAC-SHA-512. len is the capacity going in and the
        // MAC length coming out, and trimming to it makes the comparison check the length too.
        Bytes out(64);
        uint32_t len = 64;
        ASSERT_EQ(vk_pf_cp_mac_finish_pad(h, out.data(), &len, c.padding), 0);
        out.resize(len);
        EXPECT_EQ(out, unhex(c.mac)) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, ProviderMac, testing::ValuesIn(kMacs),
                         [](const testing::TestParamInfo<Mac_case> &info) {
                             return std::string(info.param.name);
                         });

// Wycheproof HMAC and CMAC files: full-length tags only (the provider always
// gives the whole MAC), keys the algorithm accepts.
void check_mac_file(const char *file, uint32_t alg)
{
    const nlohmann::json vectors = vktest::load_wycheproof(file);
    ASSERT_TRUE(vectors.contains("testGroups")) << file;
    int checked = 0;
    for (const auto &group : vectors["testGroups"]) {
        for (const auto &t : group["tests"]) {
            const Bytes key = unhex(t["key"]), msg = unhex(t["msg"]), tag = unhex(t["tag"]);
            Handle h(3, alg);
            // The provider may refuse a key at start, but just for a vector marked invalid;
            // refusing any other is a failure. Either way nothing is running that could be
            // finished, so the loop moves on.
            if (vk_pf_cp_mac_start(h, key.empty() ? nullptr : key.data(), size32(key), nullptr, 0) != 0) {
                EXPECT_EQ(t["result"], "invalid") << file << " tcId " << t["tcId"];
                continue;
            }
            if (!msg.empty()) {
                ASSERT_EQ(vk_pf_cp_mac_update(h, msg.data(), size32(msg)), 0);
            }
            Bytes out(64);
            uint32_t len = 64;
            ASSERT_EQ(vk_pf_cp_mac_finish(h, out.data(), &len), 0);
            if (tag.size() != len)
                continue;  // a truncated tag: compared by the caller, not the provider
            out.resize(len);
            // Checks both ways: a valid vector must reproduce its tag, and one with any other
            // result must not. Computing a MAC succeeds for an altered vector too, so the
            // difference shows only in this comparison.
            EXPECT_EQ(out == tag, t["result"] == "valid") << file << " tcId " << t["tcId"];
            ++checked;
        }
    }
    // Refused keys and truncated tags are skipped above without counting, so this makes sure that
    // at least 41 tags were really compared.
    EXPECT_GT(checked, 40) << file;
}

TEST(ProviderMacWycheproof, Files)
{
    check_mac_file("hmac_sha1_test.json", 0x3001);
    check_mac_file("hmac_sha224_test.json", 0x3002);
    check_mac_file("hmac_sha256_test.json", 0x3003);
    check_mac_file("hmac_sha384_test.json", 0x3004);
    check_mac_file("hmac_sha512_test.json", 0x3005);
    check_mac_file("hmac_sm3_test.json", 0x3006);
    check_mac_file("aes_cmac_test.json", 0x3007);
}

// ---- Authenticated encryption -------------------------------------------------------------

struct Aead_result {
    // Both begin as failures. When start is refused, finish keeps -1 and out and tag stay empty,
    // so a caller that looks only at finish can't take the run for a success.
    int start = -1;
    int finish = -1;
    Bytes out, tag;
};

// One message through a class-4 handle: AAD in two pieces, whole blocks
// through update, the rest and the tag through finish.
Aead_result run_aead(uint32_t alg, uint32_t direction, const Bytes &key, const Bytes &iv, const Bytes &aad,
                     const Bytes &in, Bytes tag)
{
    Aead_result r;
    Handle h(4, alg);
    // All three lengths are given before any data, since CCM authenticates them ahead of the
    // message and can't begin without them.
    r.start = vk_pf_cp_ae_start(h, key.data(), size32(key), iv.empty() ? nullptr : iv.data(), size32(iv),
                                direction, size32(tag), size32(aad), size32(in));
    if (r.start != 0)
        return r;
    // Rounds down: 13 bytes of AAD go as 6 and 7, a single byte as 0 and 1. Without AAD both calls
    // are still made with length 0 and must succeed.
    const uint32_t split = size32(aad) / 2;
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, aad.data(), split), 0);
    EXPECT_EQ(vk_pf_cp_ae_update_aad(h, aad.data() + split, size32(aad) - split), 0);
    r.out.resize(in.size());
    // Rounds down to whole 16-byte blocks: 20 bytes give 16 for update and 4 for finish, 32 give
    // 32 and 0. Input shorter than 16 bytes skips update altogether.
    const uint32_t head = size32(in) / 16 * 16;
    uint32_t len = head;
    if (head != 0) {
        EXPECT_EQ(vk_pf_cp_ae_update(h, in.data(), head, r.out.data(), &len), 0);
    }
    len = size32(in) - head;
    uint32_t tag_len = size32(tag);
    // tag serves both directions: encryption writes the new tag into it, decryption takes the
    // expected one from it. It was passed by value, so the caller's vector doesn't change and
    // r.tag hands the result back.
    r.finish = vk_pf_cp_ae_finish(h, in.data() + head, len, r.out.data() + head, &len, tag.data(), &tag_len);
    r.tag = tag;
    return r;
}

void check_aead_file(const char *file, uint32_t alg)
{
    const nlohmann::json vectors = vktest::load_wycheproof(file);
    ASSERT_TRUE(vectors.contains("testGroups")) << file;
    int valid = 0;
    for (const auto &group : vectors["testGroups"]) {
        // The file gives the tag size in bits, so 128 becomes 16 bytes. Encryption asks for this
        // length, while decryption uses the length of the vector's own tag.
        const uint32_t tag_size = group["tagSize"].get<uint32_t>() / 8;
        for (const auto &t : group["tests"]) {
            const Bytes key = unhex(t["key"]), iv = unhex(t["iv"]), aad = unhex(t["aad"]),
                        msg = unhex(t["msg"]), ct = unhex(t["ct"]), tag = unhex(t["tag"]);
            const bool is_valid = t["result"] == "valid";
            // Encryption runs for invalid vectors as well. Its result is ignored there, but the
            // checks inside run_aead still count once start has succeeded.
            const Aead_result enc = run_aead(alg, 1, key, iv, aad, msg, Bytes(tag_size));
            const Aead_result dec = run_aead(alg, 0, key, iv, aad, ct, tag);
            if (is_valid) {
                ++valid;
                EXPECT_EQ(enc.finish, 0) << file << " tcId " << t["tcId"];
                EXPECT_EQ(enc.out, ct) << file << " tcId " << t["tcId"];
                EXPECT_EQ(enc.tag, tag) << file << " tcId " << t["tcId"];
                EXPECT_EQ(dec.finish, 0) << file << " tcId " << t["tcId"];
                EXPECT_EQ(dec.out, msg) << file << " tcId " << t["tcId"];
            } else {
                // An invalid vector may be turned down at start, for instance over a length, or at
                // finish, when the tag doesn't match. Either will do, but one of them has to fail.
                EXPECT_NE(dec.start == 0 ? dec.finish : dec.start, 0) << file << " tcId " << t["tcId"];
            }
        }
    }
    EXPECT_GT(valid, 200) << file;
}

TEST(ProviderAeadWycheproof, Gcm)
{
    check_aead_file("aes_gcm_test.json", 0x4000);
}

TEST(ProviderAeadWycheproof, Ccm)
{
    check_aead_file("aes_ccm_test.json", 0x4001);
}

}  // namespace
