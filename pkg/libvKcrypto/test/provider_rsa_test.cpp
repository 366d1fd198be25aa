// RSA through the crypto provider: the Wycheproof OAEP and PSS files, every
// RSA id against the openssl command line with a key the provider generated
// (and openssl checked), and the argument rules.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "openssl_tool.h"
#include "platform/kernel.h"
#include "provider_test_util.h"

namespace {

using vktest::Bytes;
using vktest::Handle;
using vktest::size32;
using vktest::unhex;

// The numbers are big-endian without leading zeros. That matters most for n, whose length the
// provider takes as the block length.
struct Rsa_key {
    Bytes n, e, d, p, q, dp, dq, qp;
};

// ---- Wycheproof ------------------------------------------------------------------------

Bytes field(const nlohmann::json &key, const char *name)
{
    // The files may write a number with a leading 00 byte. It is stripped, since a modulus with
    // such a byte is refused.
    return vktest::strip_zeros(unhex(key[name].get<std::string>()));
}

TEST(ProviderRsaWycheproof, OaepDecryption)
{
    const nlohmann::json file = vktest::load_wycheproof("rsa_oaep_2048_sha256_mgf1sha256_test.json");
    ASSERT_TRUE(file.contains("testGroups"));
    // Counts the vectors that were really run. Without the check at the end, a file with empty
    // groups would pass unnoticed.
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        const auto &k = group["privateKey"];
        const Rsa_key key{field(k, "modulus"),   field(k, "publicExponent"), field(k, "privateExponent"),
                          field(k, "prime1"),    field(k, "prime2"),         field(k, "exponent1"),
                          field(k, "exponent2"), field(k, "coefficient")};
        // One handle serves the whole group, so a failed decryption must not disturb the next one.
        Handle h(5, 0x5004);
        for (const auto &t : group["tests"]) {
            if (!t["label"].get<std::string>().empty())
                continue;  // the provider's OAEP has the empty label only
            const Bytes ct = unhex(t["ct"]), msg = unhex(t["msg"]);
            // 256 bytes is the block of a 2048-bit modulus, room enough for any message it can
            // carry.
            Bytes out(256);
            uint32_t len = 256;
            // Each vector is decrypted twice, first with the CRT values and then with the private
            // exponent, and both ways must give the same verdict.
            const int crt = vk_pf_cp_ac_rsadec_crt(
                h, key.n.data(), size32(key.n), key.e.data(), size32(key.e), key.p.data(), size32(key.p),
                key.q.data(), size32(key.q), key.dp.data(), size32(key.dp), key.dq.data(), size32(key.dq),
                key.qp.data(), size32(key.qp), nullptr, 0, ct.data(), size32(ct), out.data(), &len);
            if (t["result"] == "valid") {
                EXPECT_EQ(crt, 0) << "tcId " << t["tcId"];
                EXPECT_EQ(Bytes(out.begin(), out.begin() + len), msg) << "tcId " << t["tcId"];
            } else {
                EXPECT_EQ(crt, -3) << "tcId " << t["tcId"] << ": one code for every decryption failure";
            }
            // The first call set len to the length of the message, so the full room is restored
            // before the second.
            len = 256;
            const int plain =
                vk_pf_cp_ac_rsadec(h, key.n.data(), size32(key.n), key.d.data(), size32(key.d), key.e.data(),
                                   size32(key.e), nullptr, 0, ct.data(), size32(ct), out.data(), &len);
            EXPECT_EQ(plain, t["result"] == "valid" ? 0 : -3) << "tcId " << t["tcId"];
            ++checked;
        }
    }
    EXPECT_GE(checked, 29);
}

// Knowingly accepted: signatures of another salt length. The verification
// takes the salt length from the signature, as signers differ in their
// choice (the openssl command line uses the longest salt by default).
const std::set<int> kOtherSaltLengths = {67, 68, 69, 70, 71, 72};

TEST(ProviderRsaWycheproof, PssVerification)
{
    const nlohmann::json file = vktest::load_wycheproof("rsa_pss_2048_sha256_mgf1_32_test.json");
    ASSERT_TRUE(file.contains("testGroups"));
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        const Bytes n = field(group["publicKey"], "modulus"), e = field(group["publicKey"], "publicExponent");
        Handle h(5, 0x500F);
        for (const auto &t : group["tests"]) {
            // The provider verifies a hash and not a message, so the message is first digested
            // with SHA-256, id 0x1003.
            const Bytes hash = vktest::digest(0x1003, unhex(t["msg"])), sig = unhex(t["sig"]);
            const int rc = vk_pf_cp_ac_rsavfy(h, n.data(), size32(n), e.data(), size32(e), hash.data(),
                                              size32(hash), sig.data(), size32(sig));
            // The listed signatures are expected to verify, so the test also fails if the provider
            // begins to refuse them.
            const bool accepted =
                t["result"] == "valid" || kOtherSaltLengths.count(t["tcId"].get<int>()) != 0;
            EXPECT_EQ(rc, accepted ? 0 : -3) << "tcId " << t["tcId"];
            ++checked;
        }
    }
    EXPECT_GE(checked, 100);
}

// ---- A generated key and the openssl command line ---------------------------------------

std::string hex_int(const Bytes &b)
{
    // The form in which openssl's asn1parse reads a hexadecimal integer. Openssl adds the sign
    // byte that DER needs when the top bit is set.
    return "INTEGER:0x" + vktest::hex(b.data(), b.size());
}

class ProviderRsa : public testing::Test {
protected:
    // Runs once for the whole suite, as generating a key is slow. All tests share key_ and must
    // leave it unchanged; one that needs a damaged key makes a copy.
    static void SetUpTestSuite()
    {
        dir_ = new vktest::ScratchDir;
        Rsa_key &k = key_;
        // Every number gets room for 256 bytes, which only n and d can need. The call reports the
        // real lengths, and the buffers are cut to them afterwards.
        for (Bytes *b : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.qp})
            b->assign(256, 0);
        uint32_t n = 256, e = 256, d = 256, p = 256, q = 256, dp = 256, dq = 256, qp = 256;
        Handle h(6, 0x6000);
        ASSERT_EQ(vk_pf_cp_kg_rsa(h, 2048, 65537, k.e.data(), &e, k.n.data(), &n, k.d.data(), &d, k.p.data(),
                                  &p, k.q.data(), &q, k.dp.data(), &dp, k.dq.data(), &dq, k.qp.data(), &qp),
                  0);
        // Without this cut the numbers would keep trailing zero bytes and, being big-endian, have
        // another value: e would be 01 00 01 followed by 253 zeros.
        k.n.resize(n), k.e.resize(e), k.d.resize(d), k.p.resize(p), k.q.resize(q), k.dp.resize(dp),
            k.dq.resize(dq), k.qp.resize(qp);
        // Describes a PKCS#1 private key as a sequence of version 0 and the eight numbers. The
        // order of the lines is the order in the DER file, so they must not be rearranged.
        vktest::write_text(dir_->file("key.cnf"),
                           "asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\nn=" + hex_int(k.n) +
                               "\ne=" + hex_int(k.e) + "\nd=" + hex_int(k.d) + "\np=" + hex_int(k.p) +
                               "\nq=" + hex_int(k.q) + "\ndp=" + hex_int(k.dp) + "\ndq=" + hex_int(k.dq) +
                               "\nqp=" + hex_int(k.qp) + "\n");
        vktest::run("openssl asn1parse -genconf " + dir_->file("key.cnf") + " -noout -out " + key_file());
    }
    // The key file and all the other files of the suite go away with the directory, so no test may
    // keep a path beyond this point.
    static void TearDownTestSuite() { delete dir_; }

    static std::string key_file() { return dir_->file("key.der"); }
    static std::string file(const std::string &name) { return dir_->file(name); }

    // openssl pkeyutl with the key over `in`; its output file.
    static Bytes pkeyutl(const std::string &op, const Bytes &in, const std::string &options)
    {
        // Every call uses the same two file names, so the output is read into memory before the
        // next call overwrites it.
        vktest::write_file(file("in.bin"), in);
        vktest::run("openssl pkeyutl " + op + " -inkey " + key_file() + " -keyform DER -in " +
                    file("in.bin") + " -out " + file("out.bin") + " " + options);
        return vktest::read_file(file("out.bin"));
    }

    // The hash goes in as it is, since pkeyutl does not digest its input here. The verdict comes
    // from the text that openssl prints.
    static bool openssl_verifies(const Bytes &hash, const Bytes &sig, const std::string &options)
    {
        vktest::write_file(file("hash.bin"), hash);
        vktest::write_file(file("sig.bin"), sig);
        const std::string out =
            vktest::run("openssl pkeyutl -verify -inkey " + key_file() + " -keyform DER -in " +
                        file("hash.bin") + " -sigfile " + file("sig.bin") + " " + options);
        return out.find("Signature Verified Successfully") != std::string::npos;
    }

    // Returns the code without checking it, since some tests expect a refusal. The output is cut
    // to the length that the call reports.
    int encrypt(uint32_t alg, const Bytes &in, Bytes *out)
    {
        Handle h(5, alg);
        out->assign(256, 0);
        uint32_t len = 256;
        const int rc = vk_pf_cp_ac_rsaenc(h, key_.n.data(), size32(key_.n), key_.e.data(), size32(key_.e),
                                          nullptr, 0, in.data(), size32(in), out->data(), &len);
        out->resize(len);
        return rc;
    }

    // Decrypts with D and with the CRT key; both must agree.
    Bytes decrypt(uint32_t alg, const Bytes &in)
    {
        Handle h(5, alg);
        Bytes a(256), b(256);
        uint32_t alen = 256, blen = 256;
        EXPECT_EQ(vk_pf_cp_ac_rsadec(h, key_.n.data(), size32(key_.n), key_.d.data(), size32(key_.d),
                                     key_.e.data(), size32(key_.e), nullptr, 0, in.data(), size32(in),
                                     a.data(), &alen),
                  0);
        // The CRT way runs on the same handle. Comparing the buffers after the cut covers the
        // lengths too.
        EXPECT_EQ(crt_decrypt(h, in, b.data(), &blen), 0);
        a.resize(alen);
        b.resize(blen);
        EXPECT_EQ(a, b);
        return a;
    }

    // The caller brings the handle and the room, so that LengthRules can pass a signing handle or
    // a room that is too small.
    int crt_decrypt(vk_pf_cp_ctx *h, const Bytes &in, uint8_t *out, uint32_t *len)
    {
        const Rsa_key &k = key_;
        return vk_pf_cp_ac_rsadec_crt(h, k.n.data(), size32(k.n), k.e.data(), size32(k.e), k.p.data(),
                                      size32(k.p), k.q.data(), size32(k.q), k.dp.data(), size32(k.dp),
                                      k.dq.data(), size32(k.dq), k.qp.data(), size32(k.qp), nullptr, 0,
                                      in.data(), size32(in), out, len);
    }

    // Signs with D and with the CRT key (and their second entry points).
    Bytes sign(uint32_t alg, const Bytes &hash, int *rc)
    {
        const Rsa_key &k = key_;
        Handle h(5, alg);
        // Only the signature made with D is returned. For the CRT one just the code is compared:
        // PSS draws a new salt for each signature, so the bytes of two good ones differ.
        Bytes a(256), b(256);
        uint32_t alen = 256, blen = 256;
        *rc = vk_pf_cp_ac_rsasign2(h, k.n.data(), size32(k.n), k.d.data(), size32(k.d), k.e.data(),
                                   size32(k.e), hash.data(), size32(hash), a.data(), &alen);
        const int crt = vk_pf_cp_ac_rsasign_crt(h, k.n.data(), size32(k.n), k.e.data(), size32(k.e),
                                                k.p.data(), size32(k.p), k.q.data(), size32(k.q), k.dp.data(),
                                                size32(k.dp), k.dq.data(), size32(k.dq), k.qp.data(),
                                                size32(k.qp), hash.data(), size32(hash), b.data(), &blen);
        EXPECT_EQ(crt, *rc);
        a.resize(alen);
        return a;
    }

    int verify(uint32_t alg, const Bytes &hash, const Bytes &sig)
    {
        Handle h(5, alg);
        return vk_pf_cp_ac_rsavfy(h, key_.n.data(), size32(key_.n), key_.e.data(), size32(key_.e),
                                  hash.data(), size32(hash), sig.data(), size32(sig));
    }

    // Static because SetUpTestSuite fills them before any test object exists.
    static vktest::ScratchDir *dir_;
    static Rsa_key key_;
};

vktest::ScratchDir *ProviderRsa::dir_ = nullptr;
Rsa_key ProviderRsa::key_;

TEST_F(ProviderRsa, GeneratedKeyPassesTheOpensslCheck)
{
    // A 2048-bit modulus has its top bit set, so it takes all 256 bytes.
    EXPECT_EQ(key_.n.size(), 256u);
    // 65537 is 0x010001, three bytes after the cut from 256.
    EXPECT_EQ(key_.e, unhex("010001"));
    // Openssl recomputes the relations between the numbers from the file, so this also proves that
    // the file was built correctly.
    EXPECT_NE(vktest::run("openssl rsa -inform DER -in " + key_file() + " -check -noout").find("RSA key ok"),
              std::string::npos);
}

TEST_F(ProviderRsa, RawEncryptionLeftPadsTheInput)
{
    Bytes out;
    // Raw RSA adds no padding of its own. The three bytes become the low end of a 256-byte number,
    // at positions 253 to 255 with zeros before them.
    ASSERT_EQ(encrypt(0x5000, unhex("010203"), &out), 0);
    ASSERT_EQ(out.size(), 256u);
    Bytes padded(256, 0);
    padded[253] = 1, padded[254] = 2, padded[255] = 3;
    EXPECT_EQ(pkeyutl("-decrypt", out, "-pkeyopt rsa_padding_mode:none"), padded);
    EXPECT_EQ(decrypt(0x5000, out), padded);
    // 257 bytes are one more than the block holds.
    EXPECT_EQ(encrypt(0x5000, Bytes(257, 1), &out), -3) << "longer than the modulus";
}

struct Oaep_id {
    uint32_t alg;
    const char *md;
};

// The digest named here serves both as the OAEP hash and as the hash of MGF1.
const Oaep_id kOaep[] = {
    {0x5002, "sha1"}, {0x5003, "sha224"}, {0x5004, "sha256"}, {0x5005, "sha384"}, {0x5006, "sha512"}};

TEST_F(ProviderRsa, EncryptionIdsInteroperate)
{
    const Bytes msg = vktest::text("a message of some length");
    Bytes ct;
    ASSERT_EQ(encrypt(0x5001, msg, &ct), 0);
    // Encryption padding is random, so two ciphertexts cannot be compared. Each side decrypts what
    // the other encrypted. Without options, pkeyutl uses PKCS#1 v1.5 padding, which is that of id
    // 0x5001.
    EXPECT_EQ(pkeyutl("-decrypt", ct, ""), msg);
    EXPECT_EQ(decrypt(0x5001, pkeyutl("-encrypt", msg, "")), msg);
    for (const Oaep_id &o : kOaep) {
        // The MGF1 digest is named explicitly, so that it is certain to equal the OAEP digest.
        const std::string options = std::string("-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:") +
                                    o.md + " -pkeyopt rsa_mgf1_md:" + o.md;
        ASSERT_EQ(encrypt(o.alg, msg, &ct), 0) << o.md;
        EXPECT_EQ(pkeyutl("-decrypt", ct, options), msg) << o.md;
        EXPECT_EQ(decrypt(o.alg, pkeyutl("-encrypt", msg, options)), msg) << o.md;
    }
}

TEST_F(ProviderRsa, PublicDecodingOfAPrivateBlock)
{
    const Bytes msg = vktest::text("made with the private key");
    // With no digest named, openssl pads the message itself and adds no digest identifier, so the
    // public operation gives back exactly msg.
    const Bytes block = pkeyutl("-sign", msg, "-pkeyopt rsa_padding_mode:pkcs1");
    for (uint32_t alg : {0x5001u, 0x5000u}) {
        Handle h(5, alg);
        Bytes out(256);
        uint32_t len = 256;
        const int rc = vk_pf_cp_ac_rsadec_pub(h, key_.n.data(), size32(key_.n), key_.e.data(), size32(key_.e),
                                              nullptr, 0, block.data(), size32(block), out.data(), &len);
        if (alg == 0x5001) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + len), msg);
        } else {
            EXPECT_EQ(rc, -3) << "raw decryption needs the private key";
        }
    }
}

// digest_alg is the provider's id for the hash and md is openssl's name for the same hash. The two
// must agree, or openssl would check a different digest.
struct Signature_id {
    uint32_t alg;
    uint32_t digest_alg;
    const char *md;
    bool pss;
};

const Signature_id kSignatures[] = {
    {0x5007, 0x1000, "md5", false},    {0x5008, 0x1001, "sha1", false},   {0x5009, 0x1002, "sha224", false},
    {0x500A, 0x1003, "sha256", false}, {0x500B, 0x1004, "sha384", false}, {0x500C, 0x1005, "sha512", false},
    {0x500D, 0x1001, "sha1", true},    {0x500E, 0x1002, "sha224", true},  {0x500F, 0x1003, "sha256", true},
    {0x5010, 0x1004, "sha384", true},  {0x5011, 0x1005, "sha512", true},
};

TEST_F(ProviderRsa, SignatureIdsInteroperate)
{
    for (const Signature_id &s : kSignatures) {
        const Bytes hash = vktest::digest(s.digest_alg, vktest::text("signed text"));
        // Naming the digest makes openssl wrap the hash with its identifier for PKCS#1 v1.5. For
        // PSS the salt is set to the length of the digest.
        const std::string options =
            std::string("-pkeyopt digest:") + s.md +
            (s.pss ? " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest" : "");
        int rc = -1;
        const Bytes sig = sign(s.alg, hash, &rc);
        ASSERT_EQ(rc, 0) << s.md;
        ASSERT_EQ(sig.size(), 256u);
        EXPECT_TRUE(openssl_verifies(hash, sig, options)) << std::hex << s.alg;
        // PSS signatures are salted and can only be verified. For v1.5 the bytes of both sides
        // must be the same.
        if (!s.pss) {
            EXPECT_EQ(sig, pkeyutl("-sign", hash, options)) << "PKCS#1 v1.5 is deterministic";
        }
        // The opposite direction: openssl signs and the provider verifies.
        EXPECT_EQ(verify(s.alg, hash, pkeyutl("-sign", hash, options)), 0) << std::hex << s.alg;
        Handle h(5, s.alg);
        // The second entry point must accept what openssl has just accepted.
        EXPECT_EQ(vk_pf_cp_ac_rsavfy2(h, key_.n.data(), size32(key_.n), key_.e.data(), size32(key_.e),
                                      hash.data(), size32(hash), sig.data(), size32(sig)),
                  0);
        Bytes changed = hash;
        // One changed bit of the hash is enough to turn the answer into -3.
        changed[0] ^= 1;
        EXPECT_EQ(verify(s.alg, changed, sig), -3) << std::hex << s.alg;
    }
}

TEST_F(ProviderRsa, SignatureOfOneIdFailsWithAnother)
{
    const Bytes hash = vktest::digest(0x1003, vktest::text("signed text"));
    int rc = -1;
    const Bytes sig = sign(0x500A, hash, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(verify(0x500A, hash, sig), 0);
    // Id 0x5009 expects a 28-byte SHA-224 hash, so these 32 bytes do not fit. Id 0x500F takes 32
    // bytes, but wants PSS padding where the signature has v1.5.
    EXPECT_EQ(verify(0x5009, hash, sig), -3);
    EXPECT_EQ(verify(0x500F, hash, sig), -3);
}

TEST_F(ProviderRsa, HashLengthMustMatchTheId)
{
    const Bytes hash(64, 7);
    // SHA-256 gives 32 bytes. The lengths tried are one below, one above and double.
    for (uint32_t len : {31u, 33u, 64u}) {
        // Starts at 0 so that the -3 below can only come from the signing call.
        int rc = 0;
        sign(0x500A, Bytes(hash.begin(), hash.begin() + len), &rc);
        EXPECT_EQ(rc, -3) << len;
    }
    Bytes sig(256, 1);
    // A wrong hash length in verification gives the same code as a signature that does not verify.
    EXPECT_EQ(verify(0x500F, Bytes(hash.begin(), hash.begin() + 20), sig), -3);
}

TEST_F(ProviderRsa, LengthRules)
{
    Bytes ct;
    ASSERT_EQ(encrypt(0x5004, vktest::text("x"), &ct), 0);
    Handle h(5, 0x5004);
    Bytes out(256);
    // One byte less than the block. The CRT decryption answers -9 and leaves len alone, while
    // decryption with D answers -3 to the same room, though the message is a single byte.
    uint32_t len = 255;
    EXPECT_EQ(crt_decrypt(h, ct, out.data(), &len), -9);
    EXPECT_EQ(len, 255u);
    EXPECT_EQ(vk_pf_cp_ac_rsadec(h, key_.n.data(), size32(key_.n), key_.d.data(), size32(key_.d),
                                 key_.e.data(), size32(key_.e), nullptr, 0, ct.data(), size32(ct), out.data(),
                                 &len),
              -3);
    len = 256;
    // A ciphertext must be exactly as long as the modulus, so 255 bytes are refused even with
    // enough room.
    EXPECT_EQ(crt_decrypt(h, Bytes(ct.begin(), ct.end() - 1), out.data(), &len), -3);
    Handle signing(5, 0x500A);
    // Id 0x500A is of the same class but only signs, and decrypting with it has its own code, -5.
    EXPECT_EQ(crt_decrypt(signing, ct, out.data(), &len), -5);
    const Bytes hash(32, 1), sig(255, 1);
    EXPECT_EQ(verify(0x500A, hash, sig), -3) << "a signature one byte short";
    Handle enc(5, 0x5001);
    len = 255;
    // A ciphertext always fills 256 bytes, so encryption cannot work with a room of 255.
    EXPECT_EQ(vk_pf_cp_ac_rsaenc(enc, key_.n.data(), size32(key_.n), key_.e.data(), size32(key_.e), nullptr,
                                 0, hash.data(), 32, out.data(), &len),
              -3);
}

TEST_F(ProviderRsa, KeysThatCannotBeUsedAreRefused)
{
    Handle h(5, 0x5001);
    // The room is larger than needed even for the padded modulus, so a small buffer cannot be the
    // cause of the refusals.
    Bytes out(300);
    uint32_t len = 300;
    const Bytes msg(4, 1);
    // The same number with a zero byte in front, 257 bytes long. Its value is unchanged, and only
    // its length is wrong.
    Bytes padded_n(key_.n.size() + 1, 0);
    std::copy(key_.n.begin(), key_.n.end(), padded_n.begin() + 1);
    EXPECT_EQ(vk_pf_cp_ac_rsaenc(h, nullptr, 0, key_.e.data(), size32(key_.e), nullptr, 0, msg.data(), 4,
                                 out.data(), &len),
              -2);
    EXPECT_EQ(vk_pf_cp_ac_rsaenc(h, padded_n.data(), size32(padded_n), key_.e.data(), size32(key_.e), nullptr,
                                 0, msg.data(), 4, out.data(), &len),
              -2)
        << "the modulus length is the block length";
    // The change goes into a copy, because key_ is shared by the suite. Flipping the lowest bit of
    // qp leaves a number of the right length that no longer fits p and q.
    Rsa_key broken = key_;
    broken.qp.back() ^= 1;
    Bytes sig(256);
    len = 256;
    const Bytes hash(32, 3);
    Handle signing(5, 0x500A);
    EXPECT_EQ(vk_pf_cp_ac_rsasign_crt(signing, broken.n.data(), size32(broken.n), broken.e.data(),
                                      size32(broken.e), broken.p.data(), size32(broken.p), broken.q.data(),
                                      size32(broken.q), broken.dp.data(), size32(broken.dp), broken.dq.data(),
                                      size32(broken.dq), broken.qp.data(), size32(broken.qp), hash.data(), 32,
                                      sig.data(), &len),
              -2)
        << "a faulty CRT value would reveal the primes";
}

TEST_F(ProviderRsa, KeyGenerationRules)
{
    Bytes b(512);
    // l[0] goes with the output of E, l[1] with that of N, and the rest follow in the order of the
    // arguments.
    uint32_t l[8];
    auto generate = [&](uint32_t alg, uint32_t bits, uint8_t *e_out) {
        // A call writes the real lengths back, so the room of 64 bytes is set again each time. All
        // outputs but E go to the same buffer b, as only the codes and lengths matter here.
        for (uint32_t &x : l)
            x = 64;
        Handle h(6, alg);
        return vk_pf_cp_kg_rsa(h, bits, 65537, e_out, &l[0], b.data(), &l[1], b.data(), &l[2], b.data(),
                               &l[3], b.data(), &l[4], b.data(), &l[5], b.data(), &l[6], b.data(), &l[7]);
    };
    EXPECT_EQ(generate(0x6000, 100, b.data()), -2);
    EXPECT_EQ(generate(0x6001, 512, nullptr), -2);
    // The modulus of 512 bits is 64 bytes and just fits.
    EXPECT_EQ(generate(0x6001, 512, b.data()), 0);
    EXPECT_EQ(generate(0x6001, 1024, b.data()), -2) << "a 128-byte modulus does not fit 64 bytes";
    EXPECT_EQ(l[0], 64u) << "N stopped the export: the buffer of N keeps its room";
}

// A per-operation generator that cannot be seeded fails the call.
class Failing_monitor : public plat::Kernel_services {
public:
    // Gives the same failing reply to every request and leaves the output argument untouched.
    plat::Kernel_reply smc(const Smc_in &, Smc_out &) override { return {1, 0}; }
};

TEST_F(ProviderRsa, NoEntropyNoOperation)
{
    // The previous kernel is put back straight after the one call and before the check, so no
    // later test meets the failing one and no pointer to the local object remains.
    plat::Kernel_services &previous = plat::kernel();
    Failing_monitor failing;
    plat::set_local_kernel(&failing);
    Bytes ct;
    // OAEP needs a random seed, so this encryption cannot do without the generator. The handle is
    // opened inside encrypt, under the failing kernel, and that still succeeds: only the operation
    // itself fails.
    const int rc = encrypt(0x5004, vktest::text("x"), &ct);
    plat::set_local_kernel(&previous);
    EXPECT_EQ(rc, -2);
}

}  // namespace
