// ECDSA and ECDH against mbed TLS: each side verifies the other's signatures,
// both compute the same shared secrets, also for scalars at the edges.
#include <gtest/gtest.h>

#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>

#include <random>

#include "ecc_ops.h"
#include "ecc_test_util.h"
#include "scoped.h"

using namespace vktest;
using pubkey_detail::ScopedInt;

namespace {

// Compares this library's ECDSA and ECDH with mbed TLS on the curves both sides support. Each
// table row pairs the two names of a curve with a hash size, and both parameterised suites run
// once per row. Public points cross between the libraries as uncompressed bytes, so import and
// export are tested along the way. Signatures are checked in both directions, and shared secrets
// are compared byte for byte for edge and random scalars.
struct CurvePair {
    const char *ours;
    mbedtls_ecp_group_id theirs;
    uint32_t hashSize;
};

// BP-224 has no row because mbed TLS offers no such group. The 32-byte hash for ECC-192 is longer
// than the 24-byte order, so truncation already happens at that curve's own hash size.
const CurvePair kCurves[] = {
    {"ECC-192", MBEDTLS_ECP_DP_SECP192R1, SHA256_HASH_SIZE},
    {"ECC-224", MBEDTLS_ECP_DP_SECP224R1, SHA224_HASH_SIZE},
    {"ECC-256", MBEDTLS_ECP_DP_SECP256R1, SHA256_HASH_SIZE},
    {"ECC-384", MBEDTLS_ECP_DP_SECP384R1, SHA384_HASH_SIZE},
    {"ECC-521", MBEDTLS_ECP_DP_SECP521R1, SHA512_HASH_SIZE},
    {"BP-256", MBEDTLS_ECP_DP_BP256R1, SHA256_HASH_SIZE},
    {"BP-384", MBEDTLS_ECP_DP_BP384R1, SHA384_HASH_SIZE},
    {"BP-512", MBEDTLS_ECP_DP_BP512R1, SHA512_HASH_SIZE},
};

// The fixed seed makes runs repeatable. The generator is shared by the whole program, so the bytes
// a test sees depend on the calls made before it, and running one test alone gives other data.
// Returning 0 tells mbed TLS that the callback succeeded.
int test_rng(void *, unsigned char *out, size_t len)
{
    static std::mt19937 gen(20240);
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<unsigned char>(gen());
    return 0;
}

Bytes random_bytes(size_t len)
{
    Bytes out(len);
    test_rng(nullptr, out.data(), len);
    return out;
}

// mbed TLS's key pair on the curve, with its public point as X9.63 bytes.
struct TheirKey {
    mbedtls_ecdsa_context ctx;
    Bytes point;
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    explicit TheirKey(mbedtls_ecp_group_id id)
    {
        mbedtls_ecdsa_init(&ctx);
        EXPECT_EQ(mbedtls_ecdsa_genkey(&ctx, id, test_rng, nullptr), 0);
        // One format byte and two coordinates as wide as the prime: 2 * 66 + 1 = 133 bytes for
        // ECC-521.
        point.resize(2 * mbedtls_mpi_size(&ctx.grp.P) + 1);
        size_t len = 0;
        EXPECT_EQ(mbedtls_ecp_point_write_binary(&ctx.grp, &ctx.Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &len,
                                                 point.data(), point.size()),
                  0);
    }
    ~TheirKey() { mbedtls_ecdsa_free(&ctx); }
};

Bytes export_point(const psEccKey_t *key)
{
    Bytes out(static_cast<size_t>(2 * key->curve->size + 1));
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(psEccExportPoint(nullptr, key, out.data(), &len), PS_SUCCESS);
    return out;
}

class EcdsaAgainstMbedtls : public testing::TestWithParam<CurvePair> {};

TEST_P(EcdsaAgainstMbedtls, OwnSignaturesVerifyThereAndTheirsHere)
{
    const CurvePair &c = GetParam();
    const psEccCurve_t *curve = curve_named(c.ours);
    psEccKey_t *ours = nullptr;
    ASSERT_EQ(psEccMakeKeyEx(nullptr, &ours, curve, nullptr), PS_SUCCESS);
    TheirKey theirs(c.theirs);
    mbedtls_ecp_keypair ourPublic;
    mbedtls_ecp_keypair_init(&ourPublic);
    // The group has to be loaded first, since reading the point needs the coordinate size and
    // curve.
    ASSERT_EQ(mbedtls_ecp_group_load(&ourPublic.grp, c.theirs), 0);
    Bytes point = export_point(ours);
    ASSERT_EQ(mbedtls_ecp_point_read_binary(&ourPublic.grp, &ourPublic.Q, point.data(), point.size()), 0);
    TestKey theirPublic;
    // Only the public point is imported, so verification here cannot draw on the peer's private
    // key.
    ASSERT_EQ(theirPublic.import(curve, theirs.point), PS_SUCCESS);

    // The curve's own hash size, a shorter one, and longer ones, cut to the
    // leftmost bits of the order's length (for ECC-521 not a whole byte).
    for (uint32_t hashSize : {c.hashSize, SHA1_HASH_SIZE, SHA512_HASH_SIZE, 66u}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::to_string(hashSize) + "-byte hash, round " + std::to_string(round));
            Bytes hash = random_bytes(hashSize);
            // Large enough for the longest case: on ECC-521 two 66-byte integers with headers and
            // the sequence header take 2 * 68 + 3 = 139 bytes.
            unsigned char sig[160];
            uint32_t sigLen = 0;
            // The final 0 asks for bare DER without the two-byte length prefix, which is the form
            // mbed TLS reads.
            ASSERT_EQ(psEccSignHash(nullptr, hash.data(), hashSize, sig, sizeof sig, ours, &sigLen, 0),
                      PS_SUCCESS);
            EXPECT_EQ(mbedtls_ecdsa_read_signature(&ourPublic, hash.data(), hashSize, sig, sigLen), 0);
            int32_t status = 0;
            EXPECT_EQ(psEccVerifyHash(nullptr, ours, sig, sigLen, hash.data(), hashSize, &status),
                      PS_SUCCESS);
            EXPECT_EQ(status, 1);

            size_t theirLen = 0;
            // The digest id stays SHA-256 for the other sizes too; the hash length is given by
            // hashSize. The call overwrites sig and takes no capacity, so the buffer must be big
            // enough beforehand.
            ASSERT_EQ(mbedtls_ecdsa_write_signature(&theirs.ctx, MBEDTLS_MD_SHA256, hash.data(), hashSize,
                                                    sig, &theirLen, test_rng, nullptr),
                      0);
            EXPECT_EQ(psEccVerifyHash(nullptr, &theirPublic.key, sig, static_cast<uint32_t>(theirLen),
                                      hash.data(), hashSize, &status),
                      PS_SUCCESS);
            EXPECT_EQ(status, 1);
            // The first byte is among the leftmost bits used on each curve, whereas a late byte of
            // a 66-byte hash could be cut off and change nothing.
            hash[0] ^= 1;
            EXPECT_EQ(psEccVerifyHash(nullptr, &theirPublic.key, sig, static_cast<uint32_t>(theirLen),
                                      hash.data(), hashSize, &status),
                      PS_SUCCESS);
            // A mismatch is reported through status; the return code stays PS_SUCCESS because the
            // check itself ran.
            EXPECT_EQ(status, -1);
        }
    }
    mbedtls_ecp_keypair_free(&ourPublic);
    psEccFreeKey(&ours);
}

class EcdhAgainstMbedtls : public testing::TestWithParam<CurvePair> {};

// Our k * Q against mbed TLS's for random scalars and for scalars next to 0, to
// the window size and to the order.
TEST_P(EcdhAgainstMbedtls, SameSharedSecretForEveryScalar)
{
    const CurvePair &c = GetParam();
    const psEccCurve_t *curve = curve_named(c.ours);
    TheirKey peer(c.theirs);
    TestKey peerKey;
    ASSERT_EQ(peerKey.import(curve, peer.point), PS_SUCCESS);
    const mbedtls_ecp_group &grp = peer.ctx.grp;

    std::vector<mbedtls_mpi> scalars;
    // The base must not be an element of scalars, because growing the vector would invalidate the
    // reference. Growth copies the mpi structs with their digit pointers, so the newest copy is
    // the one to free.
    auto add = [&](const mbedtls_mpi &base, int delta) {
        scalars.emplace_back();
        mbedtls_mpi_init(&scalars.back());
        mbedtls_mpi_copy(&scalars.back(), &base);
        mbedtls_mpi_add_int(&scalars.back(), &scalars.back(), delta);
    };
    mbedtls_mpi zero;
    mbedtls_mpi_init(&zero);
    for (int small : {1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 255, 256})
        add(zero, small);
    // n - 1 gives -Q, which has the same x as Q, so its secret equals that of k = 1.
    for (int delta : {-1, -2, -3, -15, -16, -17})
        add(grp.N, delta);
    for (int i = 0; i < 8; ++i) {
        scalars.emplace_back();
        mbedtls_mpi_init(&scalars.back());
        mbedtls_ecp_gen_privkey(&grp, &scalars.back(), test_rng, nullptr);
    }
    for (mbedtls_mpi &k : scalars) {
        // Sized to the value, so k = 1 becomes one byte and k = 256 two; short scalar strings are
        // covered as well.
        Bytes kBytes(mbedtls_mpi_size(&k));
        mbedtls_mpi_write_binary(&k, kBytes.data(), kBytes.size());
        SCOPED_TRACE("k = " + hex(kBytes.data(), kBytes.size()));
        mbedtls_mpi z;
        mbedtls_mpi_init(&z);
        // The cast is needed because mbed TLS takes a non-const group; the object behind the
        // reference is not const.
        ASSERT_EQ(mbedtls_ecdh_compute_shared(const_cast<mbedtls_ecp_group *>(&grp), &z, &peer.ctx.Q, &k,
                                              test_rng, nullptr),
                  0);
        // Both results use the full coordinate width, so an x with leading zero bytes must come
        // out padded, not shortened.
        Bytes expected(static_cast<size_t>(curve->size));
        mbedtls_mpi_write_binary(&z, expected.data(), expected.size());
        mbedtls_mpi_free(&z);

        TestKey priv;
        priv.set_private(curve, hex(kBytes.data(), kBytes.size()));
        Bytes shared(static_cast<size_t>(curve->size));
        uint32_t len = static_cast<uint32_t>(shared.size());
        ASSERT_EQ(psEccGenSharedSecret(nullptr, &priv.key, &peerKey.key, shared.data(), &len), PS_SUCCESS);
        EXPECT_EQ(shared, expected);
        // Frees the scalar in place; the vector does not do it, and its entries are not used after
        // this loop.
        mbedtls_mpi_free(&k);
    }
    mbedtls_mpi_free(&zero);
}

// The curve name without its dash, as a test name.
std::string curve_test_name(const testing::TestParamInfo<CurvePair> &info)
{
    std::string name = info.param.ours;
    // GoogleTest accepts letters, digits and underscores in these names, so "ECC-256" becomes
    // "ECC256". A name without a dash would make erase throw.
    name.erase(name.find('-'), 1);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Curves, EcdsaAgainstMbedtls, testing::ValuesIn(kCurves), curve_test_name);
INSTANTIATE_TEST_SUITE_P(Curves, EcdhAgainstMbedtls, testing::ValuesIn(kCurves), curve_test_name);

}  // namespace
