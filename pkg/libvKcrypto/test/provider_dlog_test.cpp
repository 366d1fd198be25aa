// DSA and Diffie-Hellman through the crypto provider: keys made by the
// provider for domain parameters from the openssl command line and the
// Wycheproof file, checked by openssl and by mbed TLS arithmetic, signatures
// checked both ways against openssl, and the Wycheproof DSA file.
#include <gtest/gtest.h>

#include <mbedtls/bignum.h>

#include "openssl_tool.h"
#include "provider_test_util.h"

namespace {

using vktest::Bytes;
using vktest::Handle;
using vktest::size32;
using vktest::unhex;

// The INTEGERs of a DER SEQUENCE, as unsigned big-endian numbers; empty when
// the encoding is not canonical DER.
std::vector<Bytes> der_integers(const Bytes &der)
{
    // The cursor is shared with the length lambda below, which moves it past the bytes it reads,
    // so each later test of der[at] depends on the calls made before it.
    size_t at = 0;
    // Reads one DER length at the cursor. A first byte below 0x80 is the length itself, and
    // otherwise its low seven bits count the length bytes, of which one or two are accepted: 82 01
    // 00 gives 256. A count of zero (the indefinite form) and a leading zero byte are refused. The
    // bounds test stands before der[at], so a cut-off encoding is not read past its end.
    auto length = [&](size_t *len) {
        if (at >= der.size())
            return false;
        const uint8_t first = der[at++];
        if (first < 0x80) {
            *len = first;
            return true;
        }
        const size_t count = first & 0x7F;
        if (count == 0 || count > 2 || at + count > der.size() || der[at] == 0)
            return false;
        *len = 0;
        for (size_t i = 0; i < count; ++i)
            *len = *len << 8 | der[at++];
        // DER demands the shortest form, so 81 7F is refused because 127 fits in a single byte.
        return *len >= 0x80;
    };
    size_t total = 0;
    // The sequence must end exactly where the input ends, so trailing bytes make the whole result
    // empty.
    if (der.empty() || der[at++] != 0x30 || !length(&total) || at + total != der.size())
        return {};
    std::vector<Bytes> out;
    while (at < der.size()) {
        size_t len = 0;
        // The order of these tests matters: the length call moves the cursor to the content, and
        // only then does at + len say whether the content fits.
        if (der[at++] != 0x02 || !length(&len) || len == 0 || at + len > der.size())
            return {};
        // A leading zero is allowed only to keep the number positive: 00 80 is the proper form of
        // 128, while 00 7F is refused. The len > 1 test keeps der[at + 1] inside this integer.
        const bool redundant_zero = len > 1 && der[at] == 0 && der[at + 1] < 0x80;
        // A set top bit would make the INTEGER negative, which has no unsigned reading. One bad
        // element discards those already collected.
        if ((der[at] & 0x80) != 0 || redundant_zero)
            return {};
        // Dropping the sign byte makes size() the length of the number itself: a 28-byte value
        // with its top bit set takes 29 bytes in DER and comes out as 28.
        out.push_back(vktest::strip_zeros(Bytes(der.begin() + static_cast<std::ptrdiff_t>(at),
                                                der.begin() + static_cast<std::ptrdiff_t>(at + len))));
        at += len;
    }
    return out;
}

// Formats a number for the configuration read by openssl asn1parse -genconf, where the 0x prefix
// selects hexadecimal.
std::string hex_int(const Bytes &b)
{
    return "INTEGER:0x" + vktest::hex(b.data(), b.size());
}

// Restores a fixed width by putting zeros in front, so a 27-byte r becomes 28 bytes with one zero.
// b must not be longer than size, because the unsigned subtraction would wrap to a huge count.
Bytes left_pad(const Bytes &b, size_t size)
{
    Bytes out(size - b.size(), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// g^x mod p, computed by mbed TLS.
Bytes power(const Bytes &g, const Bytes &x, const Bytes &p)
{
    // Serves as a reference that does not go through the provider's own key functions. The result
    // has no leading zeros, so a value padded to the length of p must be stripped before it is
    // compared with it.
    mbedtls_mpi G, X, P, Y;
    for (mbedtls_mpi *a : {&G, &X, &P, &Y})
        mbedtls_mpi_init(a);
    EXPECT_EQ(mbedtls_mpi_read_binary(&G, g.data(), g.size()), 0);
    EXPECT_EQ(mbedtls_mpi_read_binary(&X, x.data(), x.size()), 0);
    EXPECT_EQ(mbedtls_mpi_read_binary(&P, p.data(), p.size()), 0);
    // The last argument can cache a helper value between calls with the same modulus. Null makes
    // mbed TLS compute it afresh, which suits one-off calls.
    EXPECT_EQ(mbedtls_mpi_exp_mod(&Y, &G, &X, &P, nullptr), 0);
    Bytes out(mbedtls_mpi_size(&Y));
    EXPECT_EQ(mbedtls_mpi_write_binary(&Y, out.data(), out.size()), 0);
    // EXPECT_EQ does not leave the function, so the numbers are released here even after a failed
    // step.
    for (mbedtls_mpi *a : {&G, &X, &P, &Y})
        mbedtls_mpi_free(a);
    return out;
}

// ---- DSA ----------------------------------------------------------------------------------

struct Dsa_domain {
    // The order is that of the DER parameter file, since the small-q test fills this struct by
    // position. Dh_group below has a different order.
    Bytes p, q, g;
};

struct Dsa_pair {
    Bytes y, x;
};

Dsa_domain wycheproof_domain()
{
    const nlohmann::json file = vktest::load_wycheproof("dsa_2048_224_sha224_test.json");
    // An empty domain makes the check for a 28-byte q fail in the first test, which stops it
    // before any key is generated.
    if (!file.contains("testGroups"))
        return {};
    const auto &key = file["testGroups"][0]["publicKey"];
    return {vktest::strip_zeros(unhex(key["p"])), vktest::strip_zeros(unhex(key["q"])),
            vktest::strip_zeros(unhex(key["g"]))};
}

// Wraps the provider calls so that the tests deal in whole byte strings. Each helper opens its own
// handle, so no provider state passes through the fixture from one step to the next.
class ProviderDsa : public testing::Test {
protected:
    Dsa_pair generate(const Dsa_domain &d)
    {
        // The buffers have the sizes of p and q. The length variables carry the room in and the
        // length written out, and the buffers are then cut to what was reported.
        Dsa_pair k{Bytes(d.p.size()), Bytes(d.q.size())};
        uint32_t yl = size32(k.y), xl = size32(k.x);
        Handle h(6, 0x600D);
        // A helper that returns a value cannot use ASSERT_EQ, so a failed call is recorded and the
        // test goes on with whatever came back.
        EXPECT_EQ(vk_pf_cp_kg_dsa(h, d.p.data(), size32(d.p), d.q.data(), size32(d.q), d.g.data(),
                                  size32(d.g), k.y.data(), &yl, k.x.data(), &xl),
                  0);
        k.y.resize(yl), k.x.resize(xl);
        return k;
    }

    Bytes sign(const Dsa_domain &d, const Dsa_pair &k, const Bytes &hash)
    {
        Handle h(5, 0x5105);
        // The eight spare bytes let the returned length prove something: for a 28-byte q the room
        // is 64, while the tests expect 56.
        Bytes sig(2 * d.q.size() + 8);
        uint32_t len = size32(sig);
        EXPECT_EQ(vk_pf_cp_ac_dsasign(h, d.p.data(), size32(d.p), d.q.data(), size32(d.q), d.g.data(),
                                      size32(d.g), k.x.data(), size32(k.x), hash.data(), size32(hash),
                                      sig.data(), &len),
                  0);
        sig.resize(len);
        return sig;
    }

    // Hands back the raw return code, because callers expect 0 for a good signature and -2 for a
    // refused one.
    int verify(const Dsa_domain &d, const Bytes &y, const Bytes &hash, const Bytes &sig)
    {
        Handle h(5, 0x5105);
        return vk_pf_cp_ac_dsavfy(h, d.p.data(), size32(d.p), d.q.data(), size32(d.q), d.g.data(),
                                  size32(d.g), y.data(), size32(y), hash.data(), size32(hash), sig.data(),
                                  size32(sig));
    }

    // Writes the key in the traditional DSA private key layout, a SEQUENCE of version 0, p, q, g,
    // y and x, whose order openssl relies on. The returned path is of use only as long as dir_
    // exists.
    std::string key_file(const Dsa_domain &d, const Dsa_pair &k)
    {
        vktest::write_text(dir_.file("key.cnf"),
                           "asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\np=" + hex_int(d.p) +
                               "\nq=" + hex_int(d.q) + "\ng=" + hex_int(d.g) + "\ny=" + hex_int(k.y) +
                               "\nx=" + hex_int(k.x) + "\n");
        vktest::run("openssl asn1parse -genconf " + dir_.file("key.cnf") + " -noout -out " +
                    dir_.file("key.der"));
        return dir_.file("key.der");
    }

    // googletest builds a new fixture for each test, so fixed names such as key.der do not clash
    // between tests.
    vktest::ScratchDir dir_;
};

TEST_F(ProviderDsa, KeysAndSignaturesInteroperateWithOpenssl)
{
    const Dsa_domain d = wycheproof_domain();
    ASSERT_EQ(d.q.size(), 28u);
    const Dsa_pair k = generate(d);
    EXPECT_EQ(k.y, power(d.g, k.x, d.p));
    const std::string file = key_file(d, k);
    EXPECT_NE(vktest::run("openssl pkey -inform DER -in " + file + " -check -noout 2>&1 | cat").find("valid"),
              std::string::npos);

    const Bytes hash = vktest::digest(0x1002, vktest::text("signed text"));
    const Bytes sig = sign(d, k, hash);
    ASSERT_EQ(sig.size(), 56u) << "r and s take the length of q";
    EXPECT_EQ(verify(d, k.y, hash, sig), 0);
    // The provider's signature is r and s side by side, while openssl expects a DER SEQUENCE of
    // two INTEGERs. The 56 bytes are therefore split at 28 and encoded again.
    vktest::write_text(dir_.file("sig.cnf"),
                       "asn1=SEQUENCE:sig\n[sig]\nr=" + hex_int(Bytes(sig.begin(), sig.begin() + 28)) +
                           "\ns=" + hex_int(Bytes(sig.begin() + 28, sig.end())) + "\n");
    vktest::run("openssl asn1parse -genconf " + dir_.file("sig.cnf") + " -noout -out " +
                dir_.file("sig.der"));
    vktest::write_file(dir_.file("hash.bin"), hash);
    EXPECT_NE(vktest::run("openssl pkeyutl -verify -inkey " + file + " -keyform DER -in " +
                          dir_.file("hash.bin") + " -sigfile " + dir_.file("sig.der"))
                  .find("Signature Verified Successfully"),
              std::string::npos);

    // Now the other direction: openssl signs the same hash and the provider verifies.
    vktest::run("openssl pkeyutl -sign -inkey " + file + " -keyform DER -in " + dir_.file("hash.bin") +
                " -out " + dir_.file("theirs.der"));
    // DER integers vary in length, so both halves must be padded back to 28 bytes before they are
    // joined. Without that, a short r would shift s to the wrong place.
    const std::vector<Bytes> rs = der_integers(vktest::read_file(dir_.file("theirs.der")));
    ASSERT_EQ(rs.size(), 2u);
    Bytes theirs = left_pad(rs[0], 28);
    const Bytes s = left_pad(rs[1], 28);
    theirs.insert(theirs.end(), s.begin(), s.end());
    EXPECT_EQ(verify(d, k.y, hash, theirs), 0);
}

TEST_F(ProviderDsa, ASmallQGivesFortyBytes)
{
    vktest::run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt "
                "dsa_paramgen_q_bits:160 -out " +
                dir_.file("dsa.pem"));
    // Turns the PEM parameters into a plain DER SEQUENCE of p, q and g, the only shape
    // der_integers reads.
    vktest::run("openssl dsaparam -in " + dir_.file("dsa.pem") + " -outform DER -out " +
                dir_.file("dsa.der"));
    const std::vector<Bytes> pqg = der_integers(vktest::read_file(dir_.file("dsa.der")));
    ASSERT_EQ(pqg.size(), 3u);
    const Dsa_domain d{pqg[0], pqg[1], pqg[2]};
    const Dsa_pair k = generate(d);
    const Bytes hash = vktest::digest(0x1001, vktest::text("signed text"));
    Bytes sig = sign(d, k, hash);
    // A 160-bit q has 20 bytes, so r and s together take 40.
    ASSERT_EQ(sig.size(), 40u);
    EXPECT_EQ(verify(d, k.y, hash, sig), 0);
    // With 39 bytes the signature no longer splits into two halves of the length of q.
    EXPECT_EQ(verify(d, k.y, hash, Bytes(sig.begin(), sig.end() - 1)), -2);
    // Byte 3 lies in the first 20 bytes, so this changes r and leaves s alone.
    sig[3] ^= 1;
    EXPECT_EQ(verify(d, k.y, hash, sig), -2);
}

TEST_F(ProviderDsa, RefusedArguments)
{
    Dsa_domain d = wycheproof_domain();
    const Dsa_pair k = generate(d);
    const Bytes hash(28, 1);
    Handle h(5, 0x5105);
    Bytes sig(56);
    // One byte less than the 2 * 28 a signature needs. The call must refuse and leave the length
    // as it was.
    uint32_t len = 55;
    EXPECT_EQ(vk_pf_cp_ac_dsasign(h, d.p.data(), size32(d.p), d.q.data(), size32(d.q), d.g.data(),
                                  size32(d.g), k.x.data(), size32(k.x), hash.data(), 28, sig.data(), &len),
              -2);
    EXPECT_EQ(len, 55u);
    // This is the id used for Diffie-Hellman agreement below. The length is set to 56 again so
    // that the wrong id is the only reason left to refuse.
    Handle other(5, 0x5106);
    len = 56;
    EXPECT_EQ(vk_pf_cp_ac_dsasign(other, d.p.data(), size32(d.p), d.q.data(), size32(d.q), d.g.data(),
                                  size32(d.g), k.x.data(), size32(k.x), hash.data(), 28, sig.data(), &len),
              -2);
    Handle kg(6, 0x600D);
    // There is full room for both values, so the refusal below has to come from the domain
    // parameters. The key pair above was made before q is changed.
    Bytes y(256), x(28);
    uint32_t yl = 256, xl = 28;
    d.q.back() ^= 2;  // odd and no longer prime
    EXPECT_EQ(vk_pf_cp_kg_dsa(kg, d.p.data(), size32(d.p), d.q.data(), size32(d.q), d.g.data(), size32(d.g),
                              y.data(), &yl, x.data(), &xl),
              -2);
}

TEST(ProviderDsaWycheproof, Verification)
{
    const nlohmann::json file = vktest::load_wycheproof("dsa_2048_224_sha224_test.json");
    ASSERT_TRUE(file.contains("testGroups"));
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        const auto &key = group["publicKey"];
        const Bytes p = vktest::strip_zeros(unhex(key["p"])), q = vktest::strip_zeros(unhex(key["q"])),
                    g = vktest::strip_zeros(unhex(key["g"])), y = vktest::strip_zeros(unhex(key["y"]));
        // One handle serves the whole group, so it has to stay usable after signatures that are
        // refused.
        Handle h(5, 0x5105);
        for (const auto &t : group["tests"]) {
            // r || s can carry only canonical DER values of at most the length of q.
            const std::vector<Bytes> rs = der_integers(unhex(t["sig"]));
            // The count is tested before the elements are touched, and the size limits keep
            // left_pad from wrapping. Cases marked acceptable are left out because they fix no
            // single expected result.
            if (rs.size() != 2 || rs[0].size() > q.size() || rs[1].size() > q.size() ||
                t["result"] == "acceptable")
                continue;
            Bytes sig = left_pad(rs[0], q.size());
            const Bytes s = left_pad(rs[1], q.size());
            sig.insert(sig.end(), s.begin(), s.end());
            const Bytes hash = vktest::digest(0x1002, unhex(t["msg"]));
            const int rc =
                vk_pf_cp_ac_dsavfy(h, p.data(), size32(p), q.data(), size32(q), g.data(), size32(g), y.data(),
                                   size32(y), hash.data(), size32(hash), sig.data(), size32(sig));
            EXPECT_EQ(rc, t["result"] == "valid" ? 0 : -2) << "tcId " << t["tcId"];
            ++checked;
        }
    }
    // Guards against a test that passes because the filter above skipped nearly everything.
    EXPECT_GT(checked, 50);
}

// ---- Diffie-Hellman --------------------------------------------------------------------------

struct Dh_group {
    // p and g are read from the parameter file, while q is worked out from p.
    Bytes p, g, q;
};

class ProviderDh : public testing::Test {
protected:
    // Runs once before the first test of the suite and fills group_, which the tests then only
    // read. The scratch directory goes away at the end, and only the parsed numbers stay.
    static void SetUpTestSuite()
    {
        vktest::ScratchDir dir;
        vktest::run("openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " +
                    dir.file("dh.pem"));
        vktest::run("openssl dhparam -in " + dir.file("dh.pem") + " -outform DER -out " + dir.file("dh.der"));
        const std::vector<Bytes> pg = der_integers(vktest::read_file(dir.file("dh.der")));
        ASSERT_EQ(pg.size(), 2u);
        group_.p = pg[0];
        group_.g = pg[1];
        // A safe prime: q = (p - 1) / 2.
        group_.q = group_.p;
        // p is odd, so (p - 1) / 2 is a shift right by one bit. The loop goes from the most
        // significant byte down and passes each dropped bit on as the top bit of the next byte: 01
        // 07 (263) becomes 00 83 (131).
        uint8_t carry = 0;
        for (uint8_t &byte : group_.q) {
            const uint8_t next = static_cast<uint8_t>(byte & 1);
            byte = static_cast<uint8_t>(byte >> 1 | carry << 7);
            carry = next;
        }
        group_.q = vktest::strip_zeros(group_.q);
    }

    // The return code is kept rather than checked, so that tests of refused requests can use the
    // same helper. bits is passed by address: it holds the request before the call and the
    // provider's answer after it.
    struct Pair {
        int rc;
        Bytes y, x;
        uint32_t bits;
    };

    static Pair generate(uint32_t x_len, uint32_t want_bits, bool with_q)
    {
        Pair k{-1, Bytes(256), Bytes(x_len), want_bits};
        uint32_t yl = 256, xl = x_len;
        Handle h(6, 0x600E);
        const Dh_group &d = group_;
        // Without q the provider gets a null pointer with length zero, the form for a group whose
        // subgroup order is not given.
        k.rc = vk_pf_cp_kg_dh(h, x_len, &k.bits, d.p.data(), size32(d.p), with_q ? d.q.data() : nullptr,
                              with_q ? size32(d.q) : 0, d.g.data(), size32(d.g), k.y.data(), &yl, k.x.data(),
                              &xl);
        k.y.resize(yl), k.x.resize(xl);
        return k;
    }

    // room is both the real buffer size and the size told to the provider, so a test can offer too
    // little space without risking an overrun.
    static int agree(const Bytes &x, const Bytes &peer, Bytes *secret, uint32_t room)
    {
        Handle h(5, 0x5106);
        secret->assign(room, 0);
        uint32_t len = room;
        const int rc = vk_pf_cp_ac_dh(h, x.data(), size32(x), peer.data(), size32(peer), group_.p.data(),
                                      size32(group_.p), secret->data(), &len);
        secret->resize(len);
        return rc;
    }

    static Dh_group group_;
};

Dh_group ProviderDh::group_;

TEST_F(ProviderDh, GeneratedKeysAgree)
{
    // The two keys cover both ways of asking: 32 bytes with no bit length and no q, and 28 bytes
    // with exactly 28 * 8 = 224 bits and q given.
    const Pair a = generate(32, 0, false), b = generate(28, 224, true);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(a.y.size(), 256u) << "y takes the length of p";
    EXPECT_EQ(vktest::strip_zeros(a.y), power(group_.g, a.x, group_.p));
    EXPECT_EQ(vktest::strip_zeros(b.y), power(group_.g, b.x, group_.p));
    EXPECT_EQ(b.bits, 224u);
    EXPECT_EQ(b.x.size(), 28u);
    Bytes ab, ba;
    ASSERT_EQ(agree(a.x, b.y, &ab, 256), 0);
    ASSERT_EQ(agree(b.x, a.y, &ba, 256), 0);
    EXPECT_EQ(ab, ba);
    // Raising a's public value to b's private one outside the provider shows that the secret is
    // right, not merely equal on both sides.
    EXPECT_EQ(ab, power(a.y, b.x, group_.p));
    Bytes small;
    EXPECT_EQ(agree(a.x, b.y, &small, size32(ab) - 1), -2) << "a secret buffer one byte too small";
}

TEST_F(ProviderDh, PeerValuesThatConfineTheSecretAreRefused)
{
    const Pair a = generate(32, 0, false);
    Bytes p_minus_1 = group_.p;
    // p is odd, so flipping its lowest bit subtracts one.
    p_minus_1.back() ^= 1;
    Bytes secret;
    // Whatever the private value is, 0 and p lead to a secret of 0, 1 leads to 1, and p - 1 leads
    // to 1 or p - 1.
    for (const Bytes &peer : {Bytes{0}, Bytes{1}, p_minus_1, group_.p})
        EXPECT_EQ(agree(a.x, peer, &secret, 256), -2);
}

TEST_F(ProviderDh, KeyGenerationRules)
{
    // 32 bytes hold 256 bits, so 257 is the first impossible request.
    EXPECT_EQ(generate(32, 257, false).rc, -2) << "more bits than x_len bytes hold";
    Pair k{-1, Bytes(256), Bytes(32), 0};
    uint32_t yl = 255, xl = 32;
    Handle h(6, 0x600E);
    EXPECT_EQ(vk_pf_cp_kg_dh(h, 32, nullptr, group_.p.data(), size32(group_.p), nullptr, 0, group_.g.data(),
                             size32(group_.g), k.y.data(), &yl, k.x.data(), &xl),
              -2)
        << "y needs the length of p";
    Bytes composite = group_.p;
    // Flipping the second lowest bit keeps the number odd and of the same length. yl then goes
    // back to 256, so that only the modulus can cause the refusal.
    composite.back() ^= 2;
    yl = 256;
    EXPECT_EQ(vk_pf_cp_kg_dh(h, 32, nullptr, composite.data(), size32(composite), nullptr, 0, group_.g.data(),
                             size32(group_.g), k.y.data(), &yl, k.x.data(), &xl),
              -2);
}

}  // namespace
