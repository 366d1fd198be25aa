// Diffie-Hellman: the RFC 5114 examples, key generation and the checks of the peer's value.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ecc_test_util.h"
#include "rfc5114_groups.h"
#include "vkcrypto/dh.h"

using namespace vktest;

namespace {

// A DH key record owned by the test.
struct TestDhKey {
    // Starts zeroed, so the destructor has a defined record to clear even when a test never filled
    // it or the import failed.
    psDhKey_t key{};
    ~TestDhKey()
    {
        // Set first so that the record is cleared as a private key whatever type it last had, as
        // an imported one is marked public.
        key.type = PS_DH_PRIVATE;
        psDhClearKey(&key);
    }
    // Fills both halves from hex, without checking that they belong together. The size is the byte
    // length of the public value, so leading zeros do not count.
    void set_private(const std::string &x, const std::string &y)
    {
        read_hex(&key.priv, x);
        read_hex(&key.pub, y);
        key.type = PS_DH_PRIVATE;
        key.size = static_cast<int32_t>(pstm_unsigned_bin_size(&key.pub));
    }
    int32_t import(const Bytes &y)
    {
        return psDhImportPubKey(nullptr, y.data(), static_cast<uint32_t>(y.size()), &key);
    }
};

// Runs one side of the exchange and returns the library's code. The buffer starts as long as the
// prime, the largest secret possible, and is then cut to the length the library reports.
int32_t agree(const psDhKey_t &priv, const psDhKey_t &pub, const Bytes &p, Bytes *out)
{
    out->assign(p.size(), 0);
    uint32_t len = static_cast<uint32_t>(out->size());
    int32_t rc = psDhGenSharedSecret(nullptr, &priv, &pub, p.data(), static_cast<uint32_t>(p.size()),
                                     out->data(), &len);
    out->resize(len);
    return rc;
}

TEST(DhKnownAnswers, Rfc5114)
{
    for (const Dh_example &ex : rfc5114_examples) {
        SCOPED_TRACE(ex.source);
        Bytes p = unhex(ex.p);
        // y = g^x mod p for both sides.
        for (auto [x, y] : {std::pair{ex.xA, ex.yA}, std::pair{ex.xB, ex.yB}}) {
            // Recomputes the public value from the private one with plain modular exponentiation,
            // which checks the example data and the big-number code before the key functions use
            // them.
            pstm_t g{}, xi{}, pi{}, yi{};
            read_hex(&g, ex.g);
            read_hex(&xi, x);
            read_hex(&pi, ex.p);
            ASSERT_EQ(pstm_init(nullptr, &yi), PS_SUCCESS);
            ASSERT_EQ(pstm_pow_mod(nullptr, &g, &xi, &pi, &yi), PS_SUCCESS);
            EXPECT_EQ(int_bytes(&yi, p.size()), unhex(y));
            pstm_clear_list(&g, &xi, &pi, &yi);
        }
        TestDhKey a, b, pubA, pubB;
        a.set_private(ex.xA, ex.yA);
        b.set_private(ex.xB, ex.yB);
        ASSERT_EQ(pubA.import(unhex(ex.yA)), PS_SUCCESS);
        ASSERT_EQ(pubB.import(unhex(ex.yB)), PS_SUCCESS);
        EXPECT_EQ(pubA.key.type, PS_DH_PUBLIC);
        Bytes secret;
        // Each side combines its own private key with the other's public value, and both must
        // reach the same secret from the example.
        ASSERT_EQ(agree(a.key, pubB.key, p, &secret), PS_SUCCESS);
        EXPECT_EQ(secret, unhex(ex.z));
        ASSERT_EQ(agree(b.key, pubA.key, p, &secret), PS_SUCCESS);
        EXPECT_EQ(secret, unhex(ex.z));
    }
}

TEST(DhAgreement, SmallGroupAndArgumentChecks)
{
    const Bytes p = {23};
    TestDhKey own, peer;
    own.set_private("06", "08");  // 5^6 mod 23 = 8
    // 19 is -4 modulo 23, and 4^6 = 4096 = 178 * 23 + 2, so the shared secret is 2.
    ASSERT_EQ(peer.import({19}), PS_SUCCESS);
    Bytes secret;
    ASSERT_EQ(agree(own.key, peer.key, p, &secret), PS_SUCCESS);
    EXPECT_EQ(secret, Bytes{2});
    // With the arguments swapped, the first key is an imported public one and holds no private
    // value to work with.
    EXPECT_EQ(agree(peer.key, own.key, p, &secret), PS_ARG_FAIL);

    // An output length of 0 is too small. The call fails but stores the size needed, 1 byte for
    // this prime.
    uint32_t len = 0;
    unsigned char one[1];
    EXPECT_EQ(psDhGenSharedSecret(nullptr, &own.key, &peer.key, p.data(), 1, one, &len), PS_LIMIT_FAIL);
    EXPECT_EQ(len, 1u);
}

// Peer values outside [2, p - 2] (which would confine the secret) and a secret of 1 are refused.
TEST(DhAgreement, PeerValueMustLieInTheGroup)
{
    const Bytes p = {23};
    TestDhKey own;
    own.set_private("06", "08");
    // These are the values at and just beyond both ends: 0 and 1 below the range, p - 1, p and p +
    // 1 above it. Importing succeeds for each, as the prime is not known until the agreement.
    for (unsigned char y : {0, 1, 22, 23, 24}) {
        TestDhKey peer;
        ASSERT_EQ(peer.import({y}), PS_SUCCESS);
        Bytes secret;
        EXPECT_EQ(agree(own.key, peer.key, p, &secret), PS_LIMIT_FAIL) << "y = " << int(y);
    }
    TestDhKey orderEleven, peer;
    orderEleven.set_private("0B", "01");  // 2 has order 11 modulo 23: 2^11 = 1
    // 2 lies inside the permitted range, so the refusal must come from the check on the computed
    // secret.
    ASSERT_EQ(peer.import({2}), PS_SUCCESS);
    Bytes secret;
    EXPECT_EQ(agree(orderEleven.key, peer.key, p, &secret), PS_LIMIT_FAIL);
}

TEST(DhKeys, GenerationWithSubgroupAndBitLength)
{
    const Dh_example &group = rfc5114_examples[2];
    Bytes p = unhex(group.p), g = unhex(group.g), q = unhex(group.q);
    TestDhKey a, b;
    ASSERT_EQ(psDhMakeKeyEx(nullptr, 32, p.data(), static_cast<uint32_t>(p.size()), g.data(),
                            static_cast<uint32_t>(g.size()), q.data(), static_cast<uint32_t>(q.size()), 255,
                            &a.key, nullptr),
              PS_SUCCESS);
    EXPECT_EQ(a.key.type, PS_DH_PRIVATE);
    EXPECT_EQ(a.key.size, 256);
    // The private value has exactly the requested number of bits, with its top bit set, and not
    // merely at most that many.
    EXPECT_EQ(pstm_bit_length(&a.key.priv), 255);
    // This variant takes neither a subgroup order nor a bit length. The agreement further down
    // shows that keys made in the two ways work together.
    ASSERT_EQ(psDhMakeKeyBin(nullptr, 32, p.data(), static_cast<uint32_t>(p.size()), g.data(),
                             static_cast<uint32_t>(g.size()), &b.key, nullptr),
              PS_SUCCESS);

    // Both sides agree through exported public values.
    Bytes pubA(static_cast<size_t>(a.key.size)), pubB(static_cast<size_t>(b.key.size));
    // Export takes the address of the write pointer, so a separate variable is passed and the
    // vector's own start is not touched.
    unsigned char *out = pubA.data();
    ASSERT_EQ(psDhExportPubKey(nullptr, &a.key, &out), PS_SUCCESS);
    out = pubB.data();
    ASSERT_EQ(psDhExportPubKey(nullptr, &b.key, &out), PS_SUCCESS);
    TestDhKey peerA, peerB;
    ASSERT_EQ(peerA.import(pubA), PS_SUCCESS);
    ASSERT_EQ(peerB.import(pubB), PS_SUCCESS);
    Bytes s1, s2;
    ASSERT_EQ(agree(a.key, peerB.key, p, &s1), PS_SUCCESS);
    ASSERT_EQ(agree(b.key, peerA.key, p, &s2), PS_SUCCESS);
    EXPECT_EQ(s1, s2);

    TestDhKey refused;
    // With the same group, 257 bits is refused where 255 was accepted.
    EXPECT_EQ(psDhMakeKeyEx(nullptr, 32, p.data(), static_cast<uint32_t>(p.size()), g.data(),
                            static_cast<uint32_t>(g.size()), q.data(), static_cast<uint32_t>(q.size()), 257,
                            &refused.key, nullptr),
              PS_ARG_FAIL);
    // The order and bit length are left out, as they may be, so the missing key record is what
    // fails.
    EXPECT_EQ(psDhMakeKeyEx(nullptr, 32, p.data(), static_cast<uint32_t>(p.size()), g.data(),
                            static_cast<uint32_t>(g.size()), nullptr, 0, 0, nullptr, nullptr),
              PS_ARG_FAIL);
}

TEST(DhKeys, ExportPadsToTheKeySize)
{
    TestDhKey key;
    ASSERT_EQ(key.import({0x12, 0x34}), PS_SUCCESS);
    // The value needs 2 bytes and the size says 4, so two zeros must go in front. The 0xEE filling
    // shows that they are written and not just left over.
    key.key.size = 4;
    unsigned char buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    unsigned char *out = buf;
    ASSERT_EQ(psDhExportPubKey(nullptr, &key.key, &out), PS_SUCCESS);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0, 0, 0x12, 0x34}));
    // One byte cannot hold 0x1234, and the export fails instead of cutting the value.
    key.key.size = 1;
    EXPECT_EQ(psDhExportPubKey(nullptr, &key.key, &out), PS_LIMIT_FAIL);
}

TEST(DhKeys, ExportParameters)
{
    psDhParams_t params{};
    read_hex(&params.p, rfc5114_examples[0].p);
    read_hex(&params.g, rfc5114_examples[0].g);
    uint32_t pLen = 0, gLen = 0;
    unsigned char *pOut = nullptr, *gOut = nullptr;
    // Both outputs are allocated by the call and belong to the caller, who releases them with
    // free.
    ASSERT_EQ(psDhExportParameters(nullptr, &params, &pLen, &pOut, &gLen, &gOut), PS_SUCCESS);
    EXPECT_EQ(Bytes(pOut, pOut + pLen), unhex(rfc5114_examples[0].p));
    EXPECT_EQ(Bytes(gOut, gOut + gLen), unhex(rfc5114_examples[0].g));
    std::free(pOut);
    std::free(gOut);
    pstm_clear_list(&params.p, &params.g);
}

}  // namespace
