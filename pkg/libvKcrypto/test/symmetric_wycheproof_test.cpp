// The Wycheproof AES-GCM, AES-CCM, AES-XTS and AES-CBC-PKCS5 files: every
// valid case passes and every invalid case is refused.
#include <gtest/gtest.h>

#include "symmetric_util.h"
#include "vkcrypto/core.h"
#include "vkcrypto/modes.h"

using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

// An AES context keyed as the provider keys it: fresh random mask.
struct ProviderAes {
    psMaskedAesContext ctx;
    int rc;
    ProviderAes(const Bytes &key, uint32_t direction)
        : rc(psMaskedAesSetupKey(&ctx, direction, key.data(), static_cast<uint32_t>(key.size())))
    {}
    ~ProviderAes() { psMaskedAesFree(&ctx); }
};

uint32_t size32(const Bytes &b)
{
    return static_cast<uint32_t>(b.size());
}

// Counts what a file held, so a truncated or empty file cannot pass.
struct Tally {
    int valid = 0;
    int invalid = 0;
    void expect(int tests) const { EXPECT_EQ(valid + invalid, tests); }

    // Records one decryption: an invalid case must be refused, a valid one
    // accepted with the expected plain text. True for an accepted valid case,
    // which the caller then checks in the other direction.
    bool opened(const nlohmann::json &t, bool accepted, const Bytes &plain)
    {
        const int id = t["tcId"];
        if (t["result"] == "invalid") {
            EXPECT_FALSE(accepted) << id;
            ++invalid;
            return false;
        }
        ++valid;
        EXPECT_TRUE(accepted) << id;
        EXPECT_EQ(hex(plain.data(), plain.size()), t["msg"]) << id;
        return accepted;
    }
};

TEST(SymmetricWycheproof, AesGcm)
{
    const nlohmann::json file = vktest::load_wycheproof("aes_gcm_test.json");
    Tally tally;
    for (const auto &group : file["testGroups"])
        for (const auto &t : group["tests"]) {
            const int id = t["tcId"];
            const Bytes key = unhex(t["key"]), iv = unhex(t["iv"]), aad = unhex(t["aad"]);
            const Bytes msg = unhex(t["msg"]), ct = unhex(t["ct"]), tag = unhex(t["tag"]);
            const uint32_t tag_len = group["tagSize"].get<uint32_t>() / 8;
            const ProviderAes aes(key, 1);
            ASSERT_EQ(aes.rc, 0) << id;
            psGcmContext ctx;
            psGcmInit(&ctx, &aes.ctx, psMaskedAesBlockEncrypt);
            bool accepted =
                psGcmSetIv(&ctx, iv.data(), size32(iv)) == 0 && psGcmAad(&ctx, aad.data(), size32(aad)) == 0;
            Bytes plain(ct.size());
            accepted = accepted && psGcmDecrypt(&ctx, ct.data(), plain.data(), size32(ct)) == 0 &&
                       psGcmFinish(&ctx, tag.data(), tag_len) == 0;
            if (!tally.opened(t, accepted, plain))
                continue;
            Bytes cipher(msg.size());
            uint8_t out_tag[16];
            ASSERT_EQ(psGcmSetIv(&ctx, iv.data(), size32(iv)), 0);
            ASSERT_EQ(psGcmAad(&ctx, aad.data(), size32(aad)), 0);
            ASSERT_EQ(psGcmEncrypt(&ctx, msg.data(), cipher.data(), size32(msg)), 0);
            psGcmTag(&ctx, out_tag, tag_len);
            EXPECT_EQ(hex(cipher.data(), cipher.size()), t["ct"]) << id;
            EXPECT_EQ(hex(out_tag, tag_len), t["tag"]) << id;
        }
    tally.expect(file["numberOfTests"]);
    EXPECT_GT(tally.valid, 0);
}

// Decrypts with the parameters of a case the way the provider does (L from
// the nonce length); false when a step refuses or the tag differs.
bool ccm_open(const psMaskedAesContext *aes, const nlohmann::json &t, uint32_t tag_len, Bytes &plain)
{
    const Bytes nonce = unhex(t["iv"]), aad = unhex(t["aad"]), ct = unhex(t["ct"]), tag = unhex(t["tag"]);
    const uint32_t l = 15 - size32(nonce);
    psCcmContext ctx;
    if (psCcmInit(&ctx, tag_len, l, aes, psMaskedAesBlockEncrypt) != 0 ||
        psCcmSetIv(&ctx, nonce.data(), size32(nonce), size32(ct)) != 0 ||
        psCcmAad(&ctx, aad.data(), size32(aad)) != 0)
        return false;
    plain.resize(ct.size());
    if (psCcmDecrypt(&ctx, ct.data(), plain.data(), size32(ct)) != 0)
        return false;
    uint8_t computed[16];
    return tag.size() == tag_len && psCcmTag(&ctx, computed, sizeof computed) == tag_len &&
           psConstTimeDiff(computed, tag.data(), tag_len) == 0;
}

TEST(SymmetricWycheproof, AesCcm)
{
    const nlohmann::json file = vktest::load_wycheproof("aes_ccm_test.json");
    Tally tally;
    for (const auto &group : file["testGroups"])
        for (const auto &t : group["tests"]) {
            const int id = t["tcId"];
            const uint32_t tag_len = group["tagSize"].get<uint32_t>() / 8;
            const ProviderAes aes(unhex(t["key"]), 1);
            ASSERT_EQ(aes.rc, 0) << id;
            Bytes plain;
            const bool accepted = ccm_open(&aes.ctx, t, tag_len, plain);
            if (!tally.opened(t, accepted, plain))
                continue;

            const Bytes nonce = unhex(t["iv"]), aad = unhex(t["aad"]), msg = unhex(t["msg"]);
            psCcmContext ctx;
            ASSERT_EQ(psCcmInit(&ctx, tag_len, 15 - size32(nonce), &aes.ctx, psMaskedAesBlockEncrypt), 0);
            ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), size32(nonce), size32(msg)), 0);
            ASSERT_EQ(psCcmAad(&ctx, aad.data(), size32(aad)), 0);
            Bytes cipher(msg.size());
            ASSERT_EQ(psCcmEncrypt(&ctx, msg.data(), cipher.data(), size32(msg)), 0);
            uint8_t tag[16];
            ASSERT_EQ(psCcmTag(&ctx, tag, 16), tag_len);
            EXPECT_EQ(hex(cipher.data(), cipher.size()), t["ct"]) << id;
            EXPECT_EQ(hex(tag, tag_len), t["tag"]) << id;
        }
    tally.expect(file["numberOfTests"]);
    EXPECT_GT(tally.valid, 0);
}

// The key is the data key followed by the tweak key; a short IV is the
// leading bytes of the tweak block.
TEST(SymmetricWycheproof, AesXts)
{
    const nlohmann::json file = vktest::load_wycheproof("aes_xts_test.json");
    Tally tally;
    for (const auto &group : file["testGroups"])
        for (const auto &t : group["tests"]) {
            const int id = t["tcId"];
            ASSERT_EQ(t["result"], "valid") << id;
            ++tally.valid;
            const Bytes key = unhex(t["key"]), msg = unhex(t["msg"]);
            Bytes iv = unhex(t["iv"]);
            iv.resize(16, 0);
            const Bytes data_key(key.begin(), key.begin() + key.size() / 2);
            const Bytes tweak_key(key.begin() + key.size() / 2, key.end());
            const ProviderAes enc(data_key, 1), dec(data_key, 0), tweak(tweak_key, 1);
            ASSERT_EQ(enc.rc | dec.rc | tweak.rc, 0) << id;
            const psXtsKeyPair enc_keys{&enc.ctx, &tweak.ctx, psMaskedAesBlockEncrypt,
                                        psMaskedAesBlockEncrypt};
            const psXtsKeyPair dec_keys{&dec.ctx, &tweak.ctx, psMaskedAesBlockDecrypt,
                                        psMaskedAesBlockEncrypt};
            Bytes out(msg.size());
            ASSERT_EQ(psXtsCrypt(&enc_keys, iv.data(), msg.data(), out.data(), size32(msg), 1), 0) << id;
            EXPECT_EQ(hex(out.data(), out.size()), t["ct"]) << id;
            ASSERT_EQ(psXtsCrypt(&dec_keys, iv.data(), out.data(), out.data(), size32(msg), 0), 0) << id;
            EXPECT_EQ(hex(out.data(), out.size()), t["msg"]) << id;
        }
    tally.expect(file["numberOfTests"]);
}

// The CBC mode carries no padding: its callers pad and check the padding.
// The test does that here, so a case is refused when the cipher text is not
// whole blocks or the decrypted padding is not PKCS#5.
bool pkcs5_unpad(Bytes &data)
{
    if (data.empty())
        return false;
    const uint8_t n = data.back();
    if (n == 0 || n > 16 || n > data.size())
        return false;
    for (size_t i = data.size() - n; i < data.size(); ++i)
        if (data[i] != n)
            return false;
    data.resize(data.size() - n);
    return true;
}

TEST(SymmetricWycheproof, AesCbcPkcs5)
{
    const nlohmann::json file = vktest::load_wycheproof("aes_cbc_pkcs5_test.json");
    Tally tally;
    for (const auto &group : file["testGroups"])
        for (const auto &t : group["tests"]) {
            const int id = t["tcId"];
            const Bytes key = unhex(t["key"]), iv = unhex(t["iv"]), ct = unhex(t["ct"]);
            const ProviderAes enc(key, 1), dec(key, 0);
            ASSERT_EQ(enc.rc | dec.rc, 0) << id;
            Bytes plain(ct.size());
            Bytes chain = iv;
            const bool whole = !ct.empty() && ct.size() % 16 == 0;
            if (whole)
                psCbcDecrypt128(ct.data(), plain.data(), size32(ct), &dec.ctx, chain.data(),
                                psMaskedAesBlockDecrypt);
            const bool accepted = whole && pkcs5_unpad(plain);
            if (!tally.opened(t, accepted, plain))
                continue;
            Bytes padded = unhex(t["msg"]);
            padded.resize((padded.size() / 16 + 1) * 16, static_cast<uint8_t>(16 - padded.size() % 16));
            chain = iv;
            psCbcEncrypt128(padded.data(), padded.data(), size32(padded), &enc.ctx, chain.data(),
                            psMaskedAesBlockEncrypt);
            EXPECT_EQ(hex(padded.data(), padded.size()), t["ct"]) << id;
        }
    tally.expect(file["numberOfTests"]);
    EXPECT_GT(tally.valid, 0);
}

}  // namespace
