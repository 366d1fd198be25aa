// ECDH and ECDSA at their edges: keys and points built from outside, buffer
// sizes, the DER forms, and a verification whose sum is the point at infinity.
#include <gtest/gtest.h>

#include "ecc_ops.h"
#include "ecc_test_util.h"
#include "scoped.h"

using namespace vktest;
using pubkey_detail::ScopedInt;

namespace {

struct GeneratedKey {
    psEccKey_t *key = nullptr;
    explicit GeneratedKey(const char *curve)
    {
        EXPECT_EQ(psEccMakeKeyEx(nullptr, &key, curve_named(curve), nullptr), PS_SUCCESS);
    }
    ~GeneratedKey() { psEccFreeKey(&key); }
};

Bytes shared(const psEccKey_t *priv, const psEccKey_t *pub, int32_t *rc)
{
    Bytes out(66);
    uint32_t len = static_cast<uint32_t>(out.size());
    *rc = psEccGenSharedSecret(nullptr, priv, pub, out.data(), &len);
    out.resize(*rc == PS_SUCCESS ? len : 0);
    return out;
}

TEST(Ecdh, GeneratedKeysAgree)
{
    GeneratedKey a("ECC-384"), b("ECC-384");
    int32_t rc1 = 0, rc2 = 0;
    Bytes s1 = shared(a.key, b.key, &rc1), s2 = shared(b.key, a.key, &rc2);
    ASSERT_EQ(rc1, PS_SUCCESS);
    ASSERT_EQ(rc2, PS_SUCCESS);
    EXPECT_EQ(s1.size(), 48u);
    EXPECT_EQ(s1, s2);

    unsigned char small[47];
    uint32_t len = sizeof small;
    EXPECT_EQ(psEccGenSharedSecret(nullptr, a.key, b.key, small, &len), PS_LIMIT_FAIL);
    EXPECT_EQ(len, 48u);
}

// Keys filled in directly (as the crypto provider builds them) are checked too.
TEST(Ecdh, RefusesPointsAndScalarsThatAreNotValid)
{
    const psEccCurve_t *p256 = curve_named("ECC-256");
    GeneratedKey own("ECC-256"), other("ECC-384");
    int32_t rc = 0;
    shared(own.key, other.key, &rc);
    EXPECT_EQ(rc, PS_ARG_FAIL);

    TestKey offCurve;
    offCurve.set_point(p256, p256->Gx, "01");
    shared(own.key, &offCurve.key, &rc);
    EXPECT_EQ(rc, PS_LIMIT_FAIL);
    TestKey outOfRange;  // x = Gx + p, the same point modulo p
    ScopedInt x, p;
    read_hex(&x.v, p256->Gx);
    read_hex(&p.v, p256->prime);
    ASSERT_EQ(pstm_plus(&x.v, &p.v, &x.v), PS_SUCCESS);
    outOfRange.set_point(p256, p256->Gx, p256->Gy);
    ASSERT_EQ(pstm_assign(&x.v, &outOfRange.key.pubkey.x), PS_SUCCESS);
    shared(own.key, &outOfRange.key, &rc);
    EXPECT_EQ(rc, PS_LIMIT_FAIL);

    TestKey generator;
    generator.set_point(p256, p256->Gx, p256->Gy);
    for (const char *k : {"00", p256->order}) {
        TestKey priv;
        priv.set_private(p256, k);
        shared(&priv.key, &generator.key, &rc);
        EXPECT_EQ(rc, PS_ARG_FAIL) << k;
    }
    shared(&generator.key, &generator.key, &rc);  // a public key as the private side
    EXPECT_EQ(rc, PS_ARG_FAIL);
}

Bytes sign(const psEccKey_t *key, const Bytes &hash, uint32_t sigMax, int32_t withLength, int32_t *rc)
{
    Bytes sig(sigMax);
    uint32_t len = 0;
    *rc = psEccSignHash(nullptr, hash.data(), static_cast<uint32_t>(hash.size()), sig.data(), sigMax, key,
                        &len, withLength);
    sig.resize(*rc == PS_SUCCESS ? len : 0);
    return sig;
}

int32_t verify(const psEccKey_t *key, const Bytes &sig, const Bytes &hash, int32_t *status)
{
    return psEccVerifyHash(nullptr, key, sig.data(), static_cast<uint32_t>(sig.size()), hash.data(),
                           static_cast<uint32_t>(hash.size()), status);
}

TEST(Ecdsa, SignatureFormsAndBufferSizes)
{
    GeneratedKey key("ECC-256");
    Bytes hash = digest(SHA256_HASH_SIZE, text("abc"));
    int32_t rc = 0, status = 0;
    for (int i = 0; i < 8; ++i) {
        Bytes der = sign(key.key, hash, 72, 0, &rc);
        ASSERT_EQ(rc, PS_SUCCESS);
        // r and s have exactly 32 bytes, so the DER is 70, 71 or 72 bytes.
        EXPECT_GE(der.size(), 70u);
        EXPECT_LE(der.size(), 72u);
        EXPECT_EQ(der[3], der[3] == 0x21 ? 0x21 : 0x20);
        EXPECT_EQ(verify(key.key, der, hash, &status), PS_SUCCESS);
        EXPECT_EQ(status, 1);

        Bytes prefixed = sign(key.key, hash, 74, 1, &rc);
        ASSERT_EQ(rc, PS_SUCCESS);
        EXPECT_EQ(static_cast<size_t>(prefixed[0] << 8 | prefixed[1]), prefixed.size() - 2);
        EXPECT_EQ(verify(key.key, Bytes(prefixed.begin() + 2, prefixed.end()), hash, &status), PS_SUCCESS);
        EXPECT_EQ(status, 1);
    }
    sign(key.key, hash, 8, 0, &rc);
    EXPECT_EQ(rc, PS_FAILURE);
    sign(key.key, hash, 71, 1, &rc);  // at most 72 + 2 bytes needed, 71 is never enough
    EXPECT_EQ(rc, PS_FAILURE);

    const psEccCurve_t *curve = key.key->curve;
    TestKey publicOnly;
    ASSERT_EQ(publicOnly.import(curve, unhex(std::string("04") + curve->Gx + curve->Gy)), PS_SUCCESS);
    sign(&publicOnly.key, hash, 72, 0, &rc);
    EXPECT_EQ(rc, PS_ARG_FAIL);
}

TEST(Ecdsa, VerificationRefusesBadValuesAndPoints)
{
    GeneratedKey key("ECC-256");
    Bytes hash = digest(SHA256_HASH_SIZE, text("abc"));
    int32_t rc = 0, status = 0;
    Bytes der = sign(key.key, hash, 72, 0, &rc);
    ASSERT_EQ(rc, PS_SUCCESS);

    Bytes trailing = der;
    trailing.push_back(0);
    EXPECT_EQ(verify(key.key, trailing, hash, &status), PS_PARSE_FAIL);
    EXPECT_EQ(status, -1);
    const Bytes zeroR = {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01};
    EXPECT_EQ(verify(key.key, zeroR, hash, &status), PS_PARSE_FAIL);

    TestKey offCurve;
    offCurve.set_point(key.key->curve, key.key->curve->Gx, "02");
    EXPECT_EQ(verify(&offCurve.key, der, hash, &status), PS_LIMIT_FAIL);
    EXPECT_EQ(status, -1);
}

// With Q = d G, r = 1, s = 1 and the hash e = n - d: u1 G + u2 Q = (e + d) G = n G,
// the point at infinity. The signature is invalid and the computation still ran.
TEST(Ecdsa, SumAtInfinityIsInvalid)
{
    GeneratedKey key("ECC-256");
    ScopedInt n, e;
    ASSERT_EQ(pubkey_detail::ecc_read_order(key.key->curve, &n.v), PS_SUCCESS);
    ASSERT_EQ(pstm_init(nullptr, &e.v), PS_SUCCESS);
    ASSERT_EQ(pstm_minus(&n.v, &key.key->k, &e.v), PS_SUCCESS);
    Bytes hash = int_bytes(&e.v, 32);
    const Bytes sig = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    int32_t status = 0;
    EXPECT_EQ(verify(key.key, sig, hash, &status), PS_SUCCESS);
    EXPECT_EQ(status, -1);
}

}  // namespace
