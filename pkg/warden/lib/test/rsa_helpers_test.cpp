// RSA with byte-string keys against keys, signatures and decryptions made by
// openssl, and the DER public-key reader's refusals.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "crypto_helpers.h"
#include "openssl_tool.h"
#include "wycheproof.h"

namespace {

using vktest::Bytes;
using vktest::unhex;

uint32_t size32(const Bytes &b)
{
    return static_cast<uint32_t>(b.size());
}

// A 2048-bit key made by openssl, its DER public key, and a message.
class RsaHelpers : public testing::Test {
protected:
    // Runs once for the suite, so the tests share one key pair and one message on disk. The
    // private key must exist before its public half can be exported.
    static void SetUpTestSuite()
    {
        dir_ = new vktest::ScratchDir;
        vktest::run("openssl genrsa -out " + file("key.pem") + " 2048");
        vktest::run("openssl rsa -in " + file("key.pem") + " -pubout -outform DER -out " + file("pub.der"));
        vktest::write_text(file("msg"), "an image that a signing tool signed");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }

    void SetUp() override
    {
        const Bytes der = vktest::read_file(file("pub.der"));
        // Each test parses its own key_ and TearDown frees it. A fatal failure here skips the test
        // body but not TearDown, which then finds a key_ that started zeroed.
        ASSERT_EQ(parse_rsa_der_pubkey(der.data(), size32(der), &key_), 0);
        msg_ = vktest::read_file(file("msg"));
    }
    void TearDown() override { rsa_key_bytes_free(&key_); }

    // Signs the same file that SetUp loads into msg_, so the returned signature belongs to msg_.
    // Each call overwrites "sig", but the bytes come back as a copy, so earlier results stay
    // valid.
    Bytes openssl_sign(const std::string &options)
    {
        vktest::run("openssl dgst " + options + " -sign " + file("key.pem") + " -out " + file("sig") + " " +
                    file("msg"));
        return vktest::read_file(file("sig"));
    }
    int verify(uint32_t type, const Bytes &data, const Bytes &sig)
    {
        return rsa_verify_data(type, key_, data.data(), size32(data), sig.data(), size32(sig));
    }

    static vktest::ScratchDir *dir_;
    rsa_key_bytes key_{};
    Bytes msg_;
};
vktest::ScratchDir *RsaHelpers::dir_ = nullptr;

TEST_F(RsaHelpers, ModulusIsOpensslsKey)
{
    std::string modulus = vktest::run("openssl rsa -in " + file("key.pem") + " -noout -modulus");
    // The tool prints a "Modulus=" prefix, the hex digits and a newline, so both ends are cut off
    // before the digits are lowered for the comparison.
    modulus = modulus.substr(modulus.find('=') + 1);
    modulus.erase(modulus.find_last_not_of("\n") + 1);
    // 2048 bits are 256 bytes. The DER INTEGER holds 257, since a modulus with its top bit set
    // gets a leading zero, so this also shows that the reader drops that byte.
    ASSERT_EQ(key_.N.length, 256u);
    for (char &c : modulus)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(vktest::hex(key_.N.bytes, key_.N.length), modulus);
    EXPECT_EQ(Bytes(key_.e.bytes, key_.e.bytes + key_.e.length), (Bytes{0x01, 0x00, 0x01}));
}

TEST_F(RsaHelpers, SignaturesOfEveryTypeOpensslMakes)
{
    struct Case {
        uint32_t type;
        const char *options;
    };
    // The last two rows are PSS with a salt as long as the digest: 32 bytes for SHA-256 and 64 for
    // SHA-512.
    const Case cases[] = {
        {0, "-md5"},
        {1, "-sha1"},
        {2, "-sha224"},
        {3, "-sha256"},
        {4, "-sha384"},
        {5, "-sha512"},
        {8, "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"},
        {10, "-sha512 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:64"},
    };
    for (const Case &c : cases) {
        Bytes sig = openssl_sign(c.options);
        EXPECT_EQ(verify(c.type, msg_, sig), 0) << c.options;
        // The altered message is tried against the intact signature first, and the signature is
        // altered only afterwards, so each refusal has a single cause.
        Bytes changed = msg_;
        changed.back() ^= 1;
        EXPECT_EQ(verify(c.type, changed, sig), -9) << c.options;
        sig[100] ^= 0x10;
        EXPECT_EQ(verify(c.type, msg_, sig), -9) << c.options;
    }
}

// Each refusal has its own code: -9 for a signature that does not match, -3 for an unknown type,
// -1 for empty data or an empty signature, and -2 for a key without an exponent.
TEST_F(RsaHelpers, WrongTypeOrKeyIsRefused)
{
    const Bytes sig = openssl_sign("-sha256");
    EXPECT_EQ(verify(1, msg_, sig), -9);   // a SHA-256 signature is not one of SHA-1
    EXPECT_EQ(verify(11, msg_, sig), -3);  // no such type
    EXPECT_EQ(verify(3, {}, sig), -1);
    EXPECT_EQ(verify(3, msg_, {}), -1);
    // A shallow copy that shares the modulus bytes with key_. Only the copy loses its exponent and
    // it is not freed here, so TearDown still releases the buffers once.
    rsa_key_bytes no_exponent = key_;
    no_exponent.e = {nullptr, 0};
    EXPECT_EQ(rsa_verify_data(3, no_exponent, msg_.data(), size32(msg_), sig.data(), size32(sig)), -2);
}

// Both paddings are randomised, so the ciphertext cannot be compared with a fixed value. The test
// has openssl decrypt it and compares the plaintext instead.
TEST_F(RsaHelpers, EncryptionOpensslDecrypts)
{
    struct Case {
        uint32_t type;
        const char *options;
    };
    const Case cases[] = {
        {1, "-pkeyopt rsa_padding_mode:pkcs1"},
        {2, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1"},
        {4, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256"},
    };
    const Bytes secret = {'k', 'e', 'y', ' ', 'b', 'y', 't', 'e', 's'};
    for (const Case &c : cases) {
        Bytes out(256);
        // out_len carries the buffer's capacity in and the ciphertext's length out, so it is set
        // anew for each case.
        uint32_t out_len = size32(out);
        ASSERT_EQ(rsa_enc_data(c.type, key_, secret.data(), size32(secret), out.data(), &out_len), 0);
        ASSERT_EQ(out_len, 256u);
        vktest::write_file(file("enc"), out);
        vktest::run("openssl pkeyutl -decrypt -inkey " + file("key.pem") + " " + c.options + " -in " +
                    file("enc") + " -out " + file("dec"));
        EXPECT_EQ(vktest::read_file(file("dec")), secret) << c.options;
    }
    Bytes out(256);
    uint32_t out_len = size32(out);
    // The buffer is large enough here, so the type alone causes the -3. The next call has a good
    // type but room for 100 bytes where 256 are needed, which gives -6.
    EXPECT_EQ(rsa_enc_data(7, key_, secret.data(), size32(secret), out.data(), &out_len), -3);
    out_len = 100;  // below the modulus
    EXPECT_EQ(rsa_enc_data(1, key_, secret.data(), size32(secret), out.data(), &out_len), -6);
}

TEST(RsaWycheproof, Pkcs1Sha256SignaturesWithDerKeys)
{
    const nlohmann::json file = vktest::load_wycheproof("rsa_signature_2048_sha256_test.json");
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        const Bytes der = unhex(group["publicKeyDer"]);
        rsa_key_bytes key{};
        ASSERT_EQ(parse_rsa_der_pubkey(der.data(), size32(der), &key), 0);
        for (const auto &t : group["tests"]) {
            const Bytes msg = unhex(t["msg"]), sig = unhex(t["sig"]);
            if (msg.empty())
                continue;  // the helper signs no empty data
            const int rc = rsa_verify_data(VK_RSA_PKCS1_V15_SHA256, key, msg.data(), size32(msg), sig.data(),
                                           size32(sig));
            // A vector marked neither valid nor invalid may go either way, but it still counts as
            // checked.
            if (t["result"] == "valid") {
                EXPECT_EQ(rc, 0) << t["tcId"];
            } else if (t["result"] == "invalid") {
                EXPECT_NE(rc, 0) << t["tcId"];
            }
            ++checked;
        }
        rsa_key_bytes_free(&key);
    }
    // Guards against a pass with nothing tested, as would happen if the file held no groups or
    // nearly every vector were skipped.
    EXPECT_GT(checked, 100);
}

TEST(RsaDerPublicKey, MalformedEncodingsAreRefused)
{
    vktest::ScratchDir dir;
    vktest::run("openssl genrsa -out " + dir.file("k.pem") + " 1024");
    vktest::run("openssl rsa -in " + dir.file("k.pem") + " -pubout -outform DER -out " + dir.file("p.der"));
    const Bytes good = vktest::read_file(dir.file("p.der"));
    ASSERT_EQ(good[0], 0x30);
    ASSERT_EQ(good[1], 0x81);  // a 1024-bit key: one length byte
    // In the good encoding, byte 0 is the outer tag, bytes 1 and 2 its length, byte 3 the
    // algorithm's tag and byte 4 the algorithm's length. The edits below rely on these positions.
    const uint8_t outer = good[2];
    // Works on a fresh copy of the good key, so each case differs from it by one edit.
    auto edited = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char *what;
        Bytes der;
        int rc;
    };
    // Faults in the outer element give -1, those in the algorithm element -2. The oversized
    // algorithm claims one byte more than the whole outer content: with an outer length of 0x9F
    // (159), it claims 0xA0 (160).
    const Case cases[] = {
        {"indefinite outer length", edited([](Bytes &b) { b[1] = 0x80; }), -1},
        {"non-minimal outer length", edited([&](Bytes &b) {
             // The same length spelled in two bytes with a leading zero; DER demands the shortest
             // form.
             b.erase(b.begin() + 1, b.begin() + 3), b.insert(b.begin() + 1, {0x82, 0x00, outer});
         }),
         -1},
        {"five length bytes", edited([&](Bytes &b) {
             b.erase(b.begin() + 1, b.begin() + 3), b.insert(b.begin() + 1, {0x85, 0, 0, 0, 0, outer});
         }),
         -1},
        {"truncated", Bytes(good.begin(), good.end() - 1), -1},
        {"not a sequence", edited([](Bytes &b) { b[0] = 0x31; }), -1},
        {"algorithm beyond the outer element",
         edited([&](Bytes &b) { b[4] = 0x81, b.insert(b.begin() + 5, static_cast<uint8_t>(outer + 1)); }),
         -2},
        {"algorithm not a sequence", edited([](Bytes &b) { b[3] = 0x04; }), -2},
    };
    for (const Case &c : cases) {
        rsa_key_bytes key{};
        EXPECT_EQ(parse_rsa_der_pubkey(c.der.data(), size32(c.der), &key), c.rc) << c.what;
        // A refused parse must leave the zeroed key empty, which is why the loop frees nothing.
        EXPECT_EQ(key.N.bytes, nullptr) << c.what;
        EXPECT_EQ(key.e.length, 0u) << c.what;
    }
    rsa_key_bytes key{};
    EXPECT_EQ(parse_rsa_der_pubkey(nullptr, 4, &key), -1);
    // The unedited bytes parse, so the refusals above come from the edits. 1024 bits give a
    // modulus of 128 bytes.
    EXPECT_EQ(parse_rsa_der_pubkey(good.data(), size32(good), &key), 0);
    EXPECT_EQ(key.N.length, 128u);
    EXPECT_EQ(rsa_key_bytes_free(&key), 0);
    EXPECT_EQ(key.N.bytes, nullptr);
    EXPECT_EQ(rsa_key_bytes_free(nullptr), -1);
}

TEST(RsaKeyFromBytes, FillsTheRecord)
{
    const uint8_t n[] = {0xC5, 0x01, 0x02, 0x03};
    const uint8_t e[] = {0x01, 0x00, 0x01};
    psRsaKey_t key;
    // With no private exponent the call still succeeds, and d stays at zero digits.
    ASSERT_EQ(rsa_key_from_bytes(&key, n, sizeof n, e, sizeof e, nullptr, 0), 0);
    EXPECT_EQ(key.size, 4u);
    EXPECT_EQ(pstm_unsigned_bin_size(&key.N), 4);
    EXPECT_EQ(pstm_unsigned_bin_size(&key.e), 3);
    EXPECT_EQ(key.d.used, 0);
    EXPECT_EQ(key.optimized, 0);
    // Releases the numbers of the successful call before the record is reused for the failing
    // ones, whose codes tell a missing N (-1), e (-2) and d (-3) apart.
    pstm_clear_list(&key.N, &key.e);
    EXPECT_EQ(rsa_key_from_bytes(&key, nullptr, 4, e, 3, nullptr, 0), -1);
    EXPECT_EQ(rsa_key_from_bytes(&key, n, 4, nullptr, 3, nullptr, 0), -2);
    EXPECT_EQ(rsa_key_from_bytes(&key, n, 4, e, 3, nullptr, 2), -3);
}

}  // namespace
