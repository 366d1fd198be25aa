// ECDSA, ECDH and EC key generation through the crypto provider: keys made by
// the provider and checked by the openssl command line on every curve,
// signatures and shared secrets checked both ways against openssl, and the
// Wycheproof P-256 files.
#include <gtest/gtest.h>

#include "openssl_tool.h"
#include "provider_test_util.h"

namespace {

using vktest::Bytes;
using vktest::Handle;
using vktest::size32;
using vktest::unhex;

// One row of the test table: the name openssl knows the curve by, the byte length of a coordinate,
// and the provider's id for each of the three operations.
struct Curve {
    const char *openssl_name;
    uint32_t size;  // bytes
    uint32_t ecdsa, ecdh, keygen;
};

// The ids do not run on evenly, as ECDH goes from 0x501F to 0x5100, so each row spells them out
// instead of deriving them from its position. Sizes are rounded up to whole bytes: 521 bits need
// 66.
const Curve kCurves[] = {
    {"prime192v1", 24, 0x5012, 0x501C, 0x6003},      {"secp224r1", 28, 0x5013, 0x501D, 0x6004},
    {"prime256v1", 32, 0x5014, 0x501E, 0x6005},      {"secp384r1", 48, 0x5015, 0x501F, 0x6006},
    {"secp521r1", 66, 0x5016, 0x5100, 0x6007},       {"brainpoolP224r1", 28, 0x5017, 0x5101, 0x6008},
    {"brainpoolP256r1", 32, 0x5018, 0x5102, 0x6009}, {"brainpoolP384r1", 48, 0x5019, 0x5103, 0x600A},
    {"brainpoolP512r1", 64, 0x501A, 0x5104, 0x600B},
};

// x and y are the public point and d is the private number, each big-endian and as long as the
// provider reported.
struct Key_pair {
    Bytes x, y, d;
};

// Each length goes in as the room and comes back as the length written. Failure is only recorded,
// since a function with a return value cannot use ASSERT_EQ.
Key_pair generate(const Curve &c)
{
    Key_pair k{Bytes(c.size), Bytes(c.size), Bytes(c.size)};
    uint32_t xl = c.size, yl = c.size, dl = c.size;
    Handle h(6, c.keygen);
    EXPECT_EQ(vk_pf_cp_kg_ecc(h, k.x.data(), &xl, k.y.data(), &yl, k.d.data(), &dl), 0);
    k.x.resize(xl), k.y.resize(yl), k.d.resize(dl);
    return k;
}

// b must not be longer than size, or the unsigned subtraction wraps. A 31-byte coordinate on a
// 32-byte curve gets one zero in front.
Bytes left_pad(const Bytes &b, size_t size)
{
    Bytes out(size - b.size(), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::string hex(const Bytes &b)
{
    return vktest::hex(b.data(), b.size());
}

// Runs each test once per row of kCurves. The helpers take their ids and sizes from GetParam(), so
// they always match the curve under test.
class ProviderEc : public testing::TestWithParam<Curve> {
protected:
    // The key pair as an ECPrivateKey DER file for openssl.
    std::string key_file(const Key_pair &k, const std::string &name)
    {
        const Curve &c = GetParam();
        // The public point is written as 04, x and y. openssl splits it by the curve size, so both
        // coordinates need their full width, as does the private octet string. The tags 0 and 1
        // mark the curve name and the public key in this structure.
        vktest::write_text(dir_.file(name + ".cnf"),
                           "asn1=SEQUENCE:key\n[key]\nversion=INTEGER:1\nd=FORMAT:HEX,OCTETSTRING:" +
                               hex(left_pad(k.d, c.size)) + "\ncurve=EXPLICIT:0,OID:" + c.openssl_name +
                               "\npub=EXPLICIT:1,FORMAT:HEX,BITSTRING:04" + hex(left_pad(k.x, c.size)) +
                               hex(left_pad(k.y, c.size)) + "\n");
        const std::string der = dir_.file(name + ".der");
        vktest::run("openssl asn1parse -genconf " + dir_.file(name + ".cnf") + " -noout -out " + der);
        return der;
    }

    // The signature is passed on as DER, unlike the DSA calls, which take r and s side by side.
    // The raw return code lets tests expect a refusal.
    int verify(const Key_pair &k, const Bytes &hash, const Bytes &sig)
    {
        Handle h(5, GetParam().ecdsa);
        return vk_pf_cp_ac_ecdsavfy(h, k.x.data(), size32(k.x), k.y.data(), size32(k.y), hash.data(),
                                    size32(hash), sig.data(), size32(sig));
    }

    Bytes shared(const Key_pair &own, const Key_pair &peer, int *rc)
    {
        Handle h(5, GetParam().ecdh);
        // 80 bytes exceed the largest secret, 66 bytes on secp521r1, so the returned length comes
        // from the curve and not from the buffer.
        Bytes out(80);
        uint32_t len = size32(out);
        *rc = vk_pf_cp_ac_ecdh(h, own.d.data(), size32(own.d), own.x.data(), size32(own.x), own.y.data(),
                               size32(own.y), peer.x.data(), size32(peer.x), peer.y.data(), size32(peer.y),
                               out.data(), &len);
        out.resize(len);
        return out;
    }

    // Made anew for each test and curve, so the fixed file names cannot pick up a key from another
    // run.
    vktest::ScratchDir dir_;
};

TEST_P(ProviderEc, GeneratedKeyPassesTheOpensslCheck)
{
    const std::string file = key_file(generate(GetParam()), "key");
    // openssl may write its verdict to the error stream, so that is merged into the output. The
    // pipe through cat makes the exit status that of cat, which leaves the text to decide.
    EXPECT_NE(
        vktest::run("openssl ec -inform DER -in " + file + " -check -noout 2>&1 | cat").find("EC Key valid"),
        std::string::npos);
}

TEST_P(ProviderEc, SignaturesInteroperate)
{
    const Curve &c = GetParam();
    const Key_pair k = generate(c);
    const std::string file = key_file(k, "key");
    const Bytes hash = vktest::digest(0x1003, vktest::text("signed text"));
    Handle h(5, c.ecdsa);
    // The 16 extra bytes hold the DER framing. On a 32-byte curve the longest signature is 2 + 2 *
    // (2 + 33) = 72 bytes, against a room of 80.
    Bytes sig(2 * c.size + 16);
    uint32_t len = size32(sig);
    // Signing needs only the private number, so the public point is left out as null with length
    // zero.
    ASSERT_EQ(vk_pf_cp_ac_ecdsasign(h, k.d.data(), size32(k.d), nullptr, 0, nullptr, 0, hash.data(),
                                    size32(hash), sig.data(), &len),
              0);
    sig.resize(len);
    if (c.size == 32) {
        EXPECT_GE(len, 70u);
        EXPECT_LE(len, 72u);
    }
    EXPECT_EQ(verify(k, hash, sig), 0);
    // A single flipped bit in the hash must be enough to make the signature fail.
    Bytes changed = hash;
    changed[3] ^= 1;
    EXPECT_EQ(verify(k, changed, sig), -2);

    // Both sides use the same DER signature format, so the files need no conversion. openssl is
    // given the finished hash, as the provider is, and not the text.
    vktest::write_file(dir_.file("hash.bin"), hash);
    vktest::write_file(dir_.file("sig.bin"), sig);
    EXPECT_NE(vktest::run("openssl pkeyutl -verify -inkey " + file + " -keyform DER -in " +
                          dir_.file("hash.bin") + " -sigfile " + dir_.file("sig.bin"))
                  .find("Signature Verified Successfully"),
              std::string::npos);
    // The reverse direction, with openssl signing and the provider verifying.
    vktest::run("openssl pkeyutl -sign -inkey " + file + " -keyform DER -in " + dir_.file("hash.bin") +
                " -out " + dir_.file("theirs.bin"));
    EXPECT_EQ(verify(k, hash, vktest::read_file(dir_.file("theirs.bin"))), 0);
}

TEST_P(ProviderEc, SharedSecretsAgreeWithOpenssl)
{
    const Curve &c = GetParam();
    const Key_pair a = generate(c), b = generate(c);
    int rc_a = -1, rc_b = -1;
    const Bytes ab = shared(a, b, &rc_a), ba = shared(b, a, &rc_b);
    ASSERT_EQ(rc_a, 0);
    ASSERT_EQ(rc_b, 0);
    // The secret is the bare x coordinate of the common point, at the full width of the curve.
    EXPECT_EQ(ab.size(), c.size);
    EXPECT_EQ(ab, ba);
    const std::string fa = key_file(a, "a"), fb = key_file(b, "b"), fb_public = dir_.file("b_public.der");
    // The peer is given to openssl as a public key, so b's private file is first reduced to its
    // public half.
    vktest::run("openssl pkey -inform DER -in " + fb + " -pubout -outform DER -out " + fb_public);
    vktest::run("openssl pkeyutl -derive -inkey " + fa + " -keyform DER -peerkey " + fb_public +
                " -peerform DER -out " + dir_.file("shared.bin"));
    EXPECT_EQ(ab, vktest::read_file(dir_.file("shared.bin")));
}

TEST_P(ProviderEc, PointsOffTheCurveAreRefused)
{
    const Curve &c = GetParam();
    Key_pair a = generate(c), b = generate(c);
    // For a given x only y and p - y lie on the curve, so changing y by one moves the point off
    // it.
    b.y.back() ^= 1;
    // Starts as the success value, so the expected -2 has to come from the call itself.
    int rc = 0;
    shared(a, b, &rc);
    EXPECT_EQ(rc, -2) << "peer point";
    shared(b, a, &rc);
    EXPECT_EQ(rc, -2) << "own point";
    EXPECT_EQ(verify(b, Bytes(32, 1), Bytes(8, 0x30)), -2);
}

TEST_P(ProviderEc, LengthRules)
{
    const Curve &c = GetParam();
    const Key_pair a = generate(c), b = generate(c);
    Handle h(5, c.ecdh);
    Bytes out(80);
    // One byte too little for the secret. The refusal must also leave the length unchanged.
    uint32_t len = c.size - 1;
    EXPECT_EQ(vk_pf_cp_ac_ecdh(h, a.d.data(), size32(a.d), a.x.data(), size32(a.x), a.y.data(), size32(a.y),
                               b.x.data(), size32(b.x), b.y.data(), size32(b.y), out.data(), &len),
              -2);
    EXPECT_EQ(len, c.size - 1);
    Handle kg(6, c.keygen);
    // One buffer can stand in for all three outputs because only the return codes are looked at.
    Bytes small(c.size);
    uint32_t xl = 1, yl = c.size, dl = c.size;
    EXPECT_EQ(vk_pf_cp_kg_ecc(kg, small.data(), &xl, small.data(), &yl, small.data(), &dl), -2)
        << "the room of each buffer is checked";
    // With the room for x restored, the same handle must work. The public coordinates are passed
    // as null and only the private number is written.
    xl = c.size;
    EXPECT_EQ(vk_pf_cp_kg_ecc(kg, nullptr, &xl, nullptr, &yl, small.data(), &dl), 0)
        << "pairs may be left out";
}

// The generator names each run after its curve. googletest accepts only letters, digits and
// underscores here, so a curve name with a hyphen would need converting.
INSTANTIATE_TEST_SUITE_P(Curves, ProviderEc, testing::ValuesIn(kCurves),
                         [](const testing::TestParamInfo<Curve> &info) {
                             return std::string(info.param.openssl_name);
                         });

TEST(ProviderEcIds, IdsOfAnotherOperationAreRefused)
{
    const Bytes one(32, 1);
    Bytes out(80);
    uint32_t len = 80;
    // All three ids exist, but each is used below for an operation it does not belong to, so the
    // calls must check the kind of handle they are given.
    Handle ecdh(5, 0x501E), ecdsa(5, 0x5014), rsa(5, 0x5001);
    EXPECT_EQ(
        vk_pf_cp_ac_ecdsasign(ecdh, one.data(), 32, nullptr, 0, nullptr, 0, one.data(), 32, out.data(), &len),
        -2);
    EXPECT_EQ(vk_pf_cp_ac_ecdh(ecdsa, one.data(), 32, one.data(), 32, one.data(), 32, one.data(), 32,
                               one.data(), 32, out.data(), &len),
              -2);
    EXPECT_EQ(vk_pf_cp_ac_ecdsavfy(rsa, one.data(), 32, one.data(), 32, one.data(), 32, one.data(), 32), -2);
    Handle dsa_kg(6, 0x600D);
    EXPECT_EQ(vk_pf_cp_kg_ecc(dsa_kg, out.data(), &len, nullptr, nullptr, nullptr, nullptr), -2);
}

TEST(ProviderEcWycheproof, EcdsaP256)
{
    const nlohmann::json file = vktest::load_wycheproof("ecdsa_secp256r1_sha256_test.json");
    ASSERT_TRUE(file.contains("testGroups"));
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        // Stripped coordinates can be shorter than 32 bytes, so this also exercises short public
        // values.
        const Bytes x = vktest::strip_zeros(unhex(group["publicKey"]["wx"])),
                    y = vktest::strip_zeros(unhex(group["publicKey"]["wy"]));
        Handle h(5, 0x5014);
        for (const auto &t : group["tests"]) {
            const Bytes hash = vktest::digest(0x1003, unhex(t["msg"])), sig = unhex(t["sig"]);
            // The signature goes in undecoded, so malformed DER reaches the provider's own parser.
            // For an empty signature a null pointer is passed explicitly, since data() of an empty
            // vector may be null or not.
            const int rc = vk_pf_cp_ac_ecdsavfy(h, x.data(), size32(x), y.data(), size32(y), hash.data(), 32,
                                                sig.empty() ? nullptr : sig.data(), size32(sig));
            // Acceptable cases are still run but not judged, because either answer is allowed.
            if (t["result"] != "acceptable") {
                EXPECT_EQ(rc, t["result"] == "valid" ? 0 : -2) << "tcId " << t["tcId"];
                ++checked;
            }
        }
    }
    // Ensures the file really supplied its cases, as an empty list would otherwise pass.
    EXPECT_GT(checked, 400);
}

TEST(ProviderEcWycheproof, EcdhP256)
{
    const nlohmann::json file = vktest::load_wycheproof("ecdh_secp256r1_ecpoint_test.json");
    ASSERT_TRUE(file.contains("testGroups"));
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        Handle h(5, 0x501E);
        for (const auto &t : group["tests"]) {
            if (t["result"] == "acceptable")
                continue;  // a compressed point: the provider takes coordinates
            const Bytes point = unhex(t["public"]), d = vktest::strip_zeros(unhex(t["private"]));
            // Coordinates from an uncompressed point; anything else cannot be given as (x, y).
            if (point.size() != 65 || point[0] != 4) {
                // A skipped case must be one that is marked invalid, so no valid vector can drop
                // out unnoticed.
                EXPECT_EQ(t["result"], "invalid") << "tcId " << t["tcId"];
                continue;
            }
            // Bytes 1 to 32 are x and bytes 33 to 64 are y, both kept at full width.
            const Bytes x(point.begin() + 1, point.begin() + 33), y(point.begin() + 33, point.end());
            Bytes out(32);
            uint32_t len = 32;
            // The own point is loaded but not used: the peer's stands in for it.
            const int rc = vk_pf_cp_ac_ecdh(h, d.data(), size32(d), x.data(), 32, y.data(), 32, x.data(), 32,
                                            y.data(), 32, out.data(), &len);
            if (t["result"] == "valid") {
                EXPECT_EQ(rc, 0) << "tcId " << t["tcId"];
                EXPECT_EQ(out, unhex(t["shared"])) << "tcId " << t["tcId"];
            } else {
                // Invalid cases that do have the right shape must be refused by the provider
                // itself.
                EXPECT_EQ(rc, -2) << "tcId " << t["tcId"];
            }
            ++checked;
        }
    }
    // Only cases that reached the provider are counted, so skipped points cannot make up the
    // number.
    EXPECT_GT(checked, 300);
}

}  // namespace
