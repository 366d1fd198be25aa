// DSA: domain parameters, keys, signatures and the Wycheproof DSA vectors.
#include <gtest/gtest.h>

#include <mbedtls/bignum.h>

#include "ecc_test_util.h"
#include "sig_der.h"
#include "vkcrypto/dsa.h"

using namespace vktest;

namespace {

// Exercises DSA from small helpers up to whole signatures: hash choice, random widths and size
// checks come first, then a generate, sign and verify round, a forged signature, and vectors read
// from JSON. The generated domain parameters come before the key and signature steps, since those
// calls take them as an argument. Holder structs own the big integers, so they are cleared even
// when an ASSERT leaves a test early. The vector test runs DER decoding before verification and
// counts a refusal by either as a refusal.
TEST(Dsa, HashBySizeFallsBackToSha1)
{
    Bytes msg = text("abc");
    unsigned char out[64] = {};
    // No digest has 40 bytes, so the 20-byte SHA-1 is used. The buffer starts zeroed, so a zero at
    // index 20 shows that nothing was written past the digest.
    EXPECT_EQ(psDsaHashBySize(msg.data(), 3, out, 40), PS_SUCCESS);
    EXPECT_EQ(Bytes(out, out + 20), digest(SHA1_HASH_SIZE, msg));
    EXPECT_EQ(out[20], 0);
    EXPECT_EQ(psDsaHashBySize(msg.data(), 3, out, 28), PS_SUCCESS);
    EXPECT_EQ(Bytes(out, out + 28), digest(SHA224_HASH_SIZE, msg));
}

TEST(Dsa, RandomBitsStayWithinTheLength)
{
    mbedtls_mpi x;
    mbedtls_mpi_init(&x);
    for (int i = 0; i < 32; ++i) {
        // Twelve bits allow values up to 4095. The bound is an upper one, since a draw may have
        // leading zero bits; 32 draws make an overlong result likely to show.
        ASSERT_EQ(psDsaRandomBits(&x, 12, nullptr), PS_SUCCESS);
        EXPECT_LE(mbedtls_mpi_bitlen(&x), 12u);
    }
    mbedtls_mpi_free(&x);
}

// The 1024-bit p stays fixed while the size of q varies: 600, 200 and 161 bits are refused as
// arguments, whereas the tests below generate with 160.
TEST(Dsa, OnlyApprovedSizesAreGenerated)
{
    psDsaParams params{};
    EXPECT_EQ(psDsaGenParams(nullptr, &params, 1024, 600, nullptr), PS_ARG_FAIL);
    EXPECT_EQ(psDsaGenParams(nullptr, &params, 1024, 200, nullptr), PS_ARG_FAIL);
    EXPECT_EQ(psDsaGenParams(nullptr, &params, 1024, 161, nullptr), PS_ARG_FAIL);
}

// Value-initialised, so the destructor has defined members to clear even if generation never ran.
struct DsaParamsHolder {
    psDsaParams params{};
    ~DsaParamsHolder() { pstm_clear_list(&params.p, &params.q, &params.g); }
};

struct DsaKeyHolder {
    psDsaKey key{};
    ~DsaKeyHolder() { pstm_clear_list(&key.x, &key.y); }
};

struct DsaSigHolder {
    psDsaSignature sig{};
    ~DsaSigHolder() { pstm_clear_list(&sig.r, &sig.s); }
};

TEST(Dsa, GeneratedParametersSignAndVerify)
{
    DsaParamsHolder d;
    ASSERT_EQ(psDsaGenParams(nullptr, &d.params, 1024, 160, nullptr), PS_SUCCESS);
    EXPECT_EQ(pstm_bit_length(&d.params.p), 1024);
    EXPECT_EQ(pstm_bit_length(&d.params.q), 160);
    // q divides p - 1 and g has order q.
    pstm_t pm1{}, rem{}, one{};
    ASSERT_EQ(pstm_init(nullptr, &pm1), PS_SUCCESS);
    ASSERT_EQ(pstm_init(nullptr, &rem), PS_SUCCESS);
    ASSERT_EQ(pstm_init(nullptr, &one), PS_SUCCESS);
    ASSERT_EQ(pstm_minus_digit(nullptr, &d.params.p, 1, &pm1), PS_SUCCESS);
    // p - 1 mod q must be zero, which this integer type shows as having no digits in use.
    ASSERT_EQ(pstm_modulo(nullptr, &pm1, &d.params.q, &rem), PS_SUCCESS);
    EXPECT_EQ(rem.used, 0);
    // g^q mod p = 1 means the order of g divides q. As q is prime, the order is 1 or q, and the
    // check that g is not 1 leaves q.
    ASSERT_EQ(pstm_pow_mod(nullptr, &d.params.g, &d.params.q, &d.params.p, &one), PS_SUCCESS);
    EXPECT_EQ(pstm_compare_digit(&one, 1), 0);
    EXPECT_NE(pstm_compare_digit(&d.params.g, 1), 0);
    pstm_clear_list(&pm1, &rem, &one);

    DsaKeyHolder k;
    ASSERT_EQ(psDsaMakeKey(nullptr, &k.key, &d.params, nullptr), PS_SUCCESS);
    EXPECT_EQ(k.key.type, PS_DSA_PRIVATE);
    EXPECT_LT(pstm_compare(&k.key.x, &d.params.q), 0);

    // A 32-byte hash is cut to the leftmost 160 bits on both sides.
    Bytes hash = digest(SHA256_HASH_SIZE, text("message"));
    DsaSigHolder s;
    ASSERT_EQ(psDsaSign(nullptr, &k.key, &d.params, hash.data(), 32, &s.sig, nullptr), PS_SUCCESS);
    EXPECT_EQ(psDsaVerify(nullptr, &k.key, &d.params, hash.data(), 32, &s.sig), PS_SUCCESS);
    // The same buffer with length 20 gives exactly the leftmost 160 bits, so the signature over 32
    // bytes must verify here too.
    EXPECT_EQ(psDsaVerify(nullptr, &k.key, &d.params, hash.data(), 20, &s.sig), PS_SUCCESS);
    Bytes other = hash;
    // Byte 3 lies within the 20 bytes that are signed, so this flip must break the signature.
    other[3] ^= 0x10;
    EXPECT_NE(psDsaVerify(nullptr, &k.key, &d.params, other.data(), 32, &s.sig), PS_SUCCESS);
    other = hash;
    other[25] ^= 0x10;  // beyond the 160 bits that are signed
    EXPECT_EQ(psDsaVerify(nullptr, &k.key, &d.params, other.data(), 32, &s.sig), PS_SUCCESS);

    // r = 0 and s = q are not valid.
    DsaSigHolder bad;
    ASSERT_EQ(pstm_init(nullptr, &bad.sig.r), PS_SUCCESS);
    ASSERT_EQ(pstm_init(nullptr, &bad.sig.s), PS_SUCCESS);
    // Each bad signature keeps its other half from the good one. Here r is still the zero from
    // pstm_init and s is valid; next r is valid and s equals q, so each refusal points at one
    // value.
    ASSERT_EQ(pstm_assign(&s.sig.s, &bad.sig.s), PS_SUCCESS);
    EXPECT_NE(psDsaVerify(nullptr, &k.key, &d.params, hash.data(), 32, &bad.sig), PS_SUCCESS);
    ASSERT_EQ(pstm_assign(&s.sig.r, &bad.sig.r), PS_SUCCESS);
    ASSERT_EQ(pstm_assign(&d.params.q, &bad.sig.s), PS_SUCCESS);
    EXPECT_NE(psDsaVerify(nullptr, &k.key, &d.params, hash.data(), 32, &bad.sig), PS_SUCCESS);

    // A plain struct copy that has no holder: k stays the owner and clears x and y once. The
    // private value is still present, so the refusal to sign depends on the type alone.
    psDsaKey publicOnly = k.key;
    publicOnly.type = PS_DSA_PUBLIC;
    DsaSigHolder none;
    EXPECT_EQ(psDsaSign(nullptr, &publicOnly, &d.params, hash.data(), 32, &none.sig, nullptr), PS_ARG_FAIL);
}

// With the public value 1, r = (g^k mod p) mod q and s = z / k verify for any
// hash z without a private key; such a public value is refused.
TEST(Dsa, PublicValueOutsideTheGroupIsRefused)
{
    DsaParamsHolder d;
    ASSERT_EQ(psDsaGenParams(nullptr, &d.params, 1024, 160, nullptr), PS_SUCCESS);
    std::vector<unsigned char> hash(20, 0x5a);
    pstm_t k{}, z{}, kinv{};
    DsaSigHolder forged;
    for (pstm_t *a : {&k, &z, &kinv, &forged.sig.r, &forged.sig.s})
        ASSERT_EQ(pstm_init(nullptr, a), PS_SUCCESS);
    // The nonce is nonzero and far below the 160-bit q, so it has an inverse modulo the prime q.
    pstm_set_digit(&k, 12345);
    ASSERT_EQ(pstm_read_unsigned_bin(&z, hash.data(), 20), PS_SUCCESS);
    // The signature's s serves as scratch space for g^k mod p. It must be reduced into r before s
    // gets its final value below.
    ASSERT_EQ(pstm_pow_mod(nullptr, &d.params.g, &k, &d.params.p, &forged.sig.s), PS_SUCCESS);
    ASSERT_EQ(pstm_modulo(nullptr, &forged.sig.s, &d.params.q, &forged.sig.r), PS_SUCCESS);
    ASSERT_EQ(pstm_inverse_mod(nullptr, &k, &d.params.q, &kinv), PS_SUCCESS);
    // A verifier computes u1 = z / s = k, and with y = 1 the factor y^u2 is 1, so g^u1 mod p mod q
    // gives r again. Without a check on y this signature would pass.
    ASSERT_EQ(pstm_mul_mod(nullptr, &z, &kinv, &d.params.q, &forged.sig.s), PS_SUCCESS);
    pstm_clear_list(&k, &z, &kinv);

    DsaKeyHolder key;
    key.key.type = PS_DSA_PUBLIC;
    ASSERT_EQ(pstm_init(nullptr, &key.key.x), PS_SUCCESS);
    ASSERT_EQ(pstm_init(nullptr, &key.key.y), PS_SUCCESS);
    pstm_set_digit(&key.key.y, 1);
    EXPECT_EQ(psDsaVerify(nullptr, &key.key, &d.params, hash.data(), 20, &forged.sig), PS_FAILURE);
    // The other end of the range: y = p is 0 modulo p and not below p.
    ASSERT_EQ(pstm_assign(&d.params.p, &key.key.y), PS_SUCCESS);
    EXPECT_EQ(psDsaVerify(nullptr, &key.key, &d.params, hash.data(), 20, &forged.sig), PS_FAILURE);
}

TEST(DsaWycheproof, Dsa2048Sha224)
{
    nlohmann::json file = load_wycheproof("dsa_2048_224_sha224_test.json");
    int valid = 0, invalid = 0;
    for (const auto &group : file["testGroups"]) {
        ASSERT_EQ(group["sha"], "SHA-224");
        // Declared inside the group loop, so one group's integers are cleared before the next
        // group is read.
        DsaParamsHolder d;
        DsaKeyHolder k;
        read_hex(&d.params.p, group["publicKey"]["p"]);
        read_hex(&d.params.q, group["publicKey"]["q"]);
        read_hex(&d.params.g, group["publicKey"]["g"]);
        read_hex(&k.key.y, group["publicKey"]["y"]);
        k.key.type = PS_DSA_PUBLIC;
        for (const auto &test : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()) + " " +
                         test["comment"].get<std::string>());
            Bytes hash = digest(SHA224_HASH_SIZE, unhex(test["msg"]));
            Bytes der = unhex(test["sig"]);
            DsaSigHolder s;
            uint32_t derLen = static_cast<uint32_t>(der.size());
            int32_t rc = pubkey_detail::decode_signature(nullptr, der.data(), derLen, &s.sig.r, &s.sig.s);
            // A signature that does not decode never reaches verification; its error code stays in
            // rc and satisfies an "invalid" vector.
            if (rc == PS_SUCCESS)
                rc = psDsaVerify(nullptr, &k.key, &d.params, hash.data(), SHA224_HASH_SIZE, &s.sig);
            std::string result = test["result"];
            // A vector with another result is still run, but its return code is not judged.
            if (result == "valid") {
                ++valid;
                EXPECT_EQ(rc, PS_SUCCESS);
            } else if (result == "invalid") {
                ++invalid;
                EXPECT_NE(rc, PS_SUCCESS);
            }
        }
    }
    // Guards against a file with no usable vectors, which would otherwise pass without checking
    // anything.
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
}

}  // namespace
