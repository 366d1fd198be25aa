// The curve table, curve self-checks, point import and export, key generation
// and the EC private-key parser.
#include <gtest/gtest.h>

#include <cstring>

#include "ecc_group.h"
#include "ecc_ops.h"
#include "ecc_test_util.h"
#include "vkcrypto/pubkey.h"

using namespace vktest;
using pubkey_detail::ScopedInt;

namespace {

// Checks the elliptic-curve layer from its table upwards: lookups and id lists, the group
// arithmetic on each curve, import and export of uncompressed points, key generation, and the two
// DER parsers. The table eccCurves drives the loops and ends at an entry of size 0. Expected
// points come from the table's own generator strings or from a published scalar and point pair.
// The parser tests build their DER by hand, so a single field can be altered while the rest stays
// well formed.
TEST(EccCurves, LookupsFindTheTableEntries)
{
    const psEccCurve_t *curve = nullptr;
    ASSERT_EQ(psEccGetCurveByName("ECC-256", &curve), PS_SUCCESS);
    EXPECT_EQ(curve->size, 32);
    EXPECT_EQ(curve->curveId, 23);
    // The previous lookup left curve pointing at an entry, so the null check after this failure
    // shows that the output is reset and no stale curve survives.
    EXPECT_EQ(psEccGetCurveByName("P-256", &curve), PS_FAILURE);
    EXPECT_EQ(curve, nullptr);
    ASSERT_EQ(psEccGetCurveBySize(32, &curve), PS_SUCCESS);
    EXPECT_STREQ(curve->name, "ECC-256");
    // 526 is the sum of the OID's content bytes, as used in the key encodings below: 0x2A + 0x86 +
    // 0x48 + 0xCE + 0x3D + 0x03 + 0x01 + 0x07 = 42 + 134 + 72 + 206 + 61 + 3 + 1 + 7.
    ASSERT_EQ(psEccGetCurveByOid(526, &curve), PS_SUCCESS);
    EXPECT_STREQ(curve->name, "ECC-256");
    ASSERT_EQ(psEccGetCurveById(55, &curve), PS_SUCCESS);
    EXPECT_STREQ(curve->name, "BP-224");
    EXPECT_EQ(psEccGetCurveById(22, &curve), PS_FAILURE);
    // The mask has nine bits set, as many as the table has entries.
    EXPECT_EQ(psEccAllCurveFlags(), 0xF0001Fu);
}

TEST(EccCurves, IdListsWriteOnlyWhatFits)
{
    unsigned char out[18];
    // The length goes in as capacity and comes back as bytes written, so it has to be set again
    // before each call.
    uint32_t len = sizeof out;
    psEccCurveIdList(out, &len);
    // Each id takes two bytes, high byte first, so nine curves fill 18 bytes. The order is part of
    // the expectation: 55 stands between 25 and 26.
    const unsigned char all[18] = {0, 19, 0, 21, 0, 23, 0, 24, 0, 25, 0, 55, 0, 26, 0, 27, 0, 28};
    ASSERT_EQ(len, 18u);
    EXPECT_EQ(std::memcmp(out, all, sizeof all), 0);

    unsigned char tiny[3] = {0xAA, 0xAA, 0xAA};
    // One byte cannot hold an id, so nothing is written. With three bytes one whole id fits and
    // the third byte keeps its 0xAA.
    len = 1;
    psEccCurveIdList(tiny, &len);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(tiny[0], 0xAA);
    len = 3;
    psEccCurveIdList(tiny, &len);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(tiny[2], 0xAA);

    len = sizeof out;
    psEccCurveIdListByFlags(out, &len, ECC_FLAG_256 | ECC_FLAG_521 | ECC_FLAG_BP224);
    // The order is not that of the flags in the call, nor that of the full list: 25 comes before
    // 23 here.
    const unsigned char some[6] = {0, 25, 0, 23, 0, 55};
    ASSERT_EQ(len, 6u);
    EXPECT_EQ(std::memcmp(out, some, sizeof some), 0);
}

// For each curve: G is on the curve, (n - 1) G = -G, and adding G gives infinity (n G = O).
TEST(EccCurves, GeneratorHasTheOrderOfTheTable)
{
    int count = 0;
    for (const psEccCurve_t *curve = eccCurves; curve->size != 0; ++curve, ++count) {
        SCOPED_TRACE(curve->name);
        ecc_detail::Group group(curve);
        ASSERT_EQ(group.status(), PS_SUCCESS);
        TestKey g;
        g.set_point(curve, curve->Gx, curve->Gy);
        EXPECT_TRUE(group.is_valid_affine(&g.key.pubkey));
        // The order takes as many bytes as the curve size, which lets scalars and coordinates
        // share one width.
        EXPECT_EQ(pstm_unsigned_bin_size(group.order()), curve->size);

        ScopedInt nm1;
        read_hex(&nm1.v, curve->order);
        ASSERT_EQ(pstm_minus_digit(nullptr, &nm1.v, 1, &nm1.v), PS_SUCCESS);
        ecc_detail::Point gj, minus, sum;
        ecc_detail::Number k;
        group.load_generator(&gj);
        group.load(&nm1.v, &k);
        group.mul(k, gj, &minus);
        psEccPoint affine{};
        // store reports whether the point has affine coordinates, so this must succeed here and
        // fail for the sum below.
        ASSERT_TRUE(group.store(minus, &affine));
        ScopedInt py;
        read_hex(&py.v, curve->prime);
        // The negative of (x, y) is (x, p - y); py starts as p and is overwritten with p - Gy.
        ASSERT_EQ(pstm_minus(&py.v, &g.key.pubkey.y, &py.v), PS_SUCCESS);
        EXPECT_EQ(pstm_compare(&affine.x, &g.key.pubkey.x), 0);
        EXPECT_EQ(pstm_compare(&affine.y, &py.v), 0);
        pubkey_detail::ecc_clear_point(&affine);

        // Adding a point to its own negative is the case where the ordinary addition formula
        // breaks down. The result must be infinity, and the group status must stay successful
        // because infinity is not an error.
        group.add(minus, gj, &sum);
        EXPECT_FALSE(group.store(sum, &affine));
        EXPECT_EQ(group.status(), PS_SUCCESS);
        pubkey_detail::ecc_clear_point(&affine);
    }
    // Catches a table that ends too early, which the loop alone would accept.
    EXPECT_EQ(count, 9);
}

TEST(EccPoints, ImportChecksLengthEncodingAndCurve)
{
    const psEccCurve_t *p256 = curve_named("ECC-256");
    Bytes g = unhex(std::string("04") + p256->Gx + p256->Gy);
    TestKey key;
    // Drops the last byte, leaving 64 of the 65 bytes that 1 + 2 * 32 requires.
    EXPECT_EQ(key.import(p256, Bytes(g.begin(), g.begin() + 64)), PS_ARG_FAIL);
    Bytes compressed = g;
    // Only the leading byte changes and the length stays 65, so the refusal is about the format
    // and not the size.
    compressed[0] = 0x02;
    EXPECT_EQ(key.import(p256, compressed), PS_UNSUPPORTED_FAIL);
    compressed[0] = 0x03;
    EXPECT_EQ(key.import(p256, compressed), PS_UNSUPPORTED_FAIL);
    EXPECT_EQ(key.import(nullptr, g), PS_UNSUPPORTED_FAIL);
    // A valid ECC-256 point is not a point of ECC-384 (wrong length) nor of BP-256.
    EXPECT_EQ(key.import(curve_named("ECC-384"), g), PS_ARG_FAIL);
    // Both curves have 32-byte coordinates, so the length check passes and the point has to be
    // refused by its values.
    EXPECT_EQ(key.import(curve_named("BP-256"), g), PS_LIMIT_FAIL);

    Bytes offCurve = g;
    // Index 64 is the last byte of y: one format byte, 32 bytes of x, then y from 33 to 64.
    offCurve[64] ^= 1;
    EXPECT_EQ(key.import(p256, offCurve), PS_LIMIT_FAIL);
    // x = p (out of range) with y of a point whose x is 0 mod p would still be refused.
    Bytes big = g;
    Bytes prime = unhex(p256->prime);
    std::copy(prime.begin(), prime.end(), big.begin() + 1);
    EXPECT_EQ(key.import(p256, big), PS_LIMIT_FAIL);
    // The refused imports left the type at 0, so the key was never marked usable; the same object
    // then takes a valid point.
    EXPECT_EQ(key.key.type, 0);

    ASSERT_EQ(key.import(p256, g), PS_SUCCESS);
    EXPECT_EQ(key.key.type, PS_ECC_PUBLIC);
    EXPECT_EQ(key.key.curve, p256);

    unsigned char out[65];
    // One byte too few: the call fails but stores the needed size, 1 + 2 * 32 = 65, in len, and
    // the second call relies on that value.
    uint32_t len = 64;
    EXPECT_EQ(psEccExportPoint(nullptr, &key.key, out, &len), PS_LIMIT_FAIL);
    EXPECT_EQ(len, 65u);
    ASSERT_EQ(psEccExportPoint(nullptr, &key.key, out, &len), PS_SUCCESS);
    EXPECT_EQ(Bytes(out, out + 65), g);
}

// Import insists on the exact length, so this also needs the table's coordinate strings at full
// width, leading zeros included.
TEST(EccPoints, ImportAcceptsEveryGenerator)
{
    for (const psEccCurve_t *curve = eccCurves; curve->size != 0; ++curve) {
        TestKey key;
        EXPECT_EQ(key.import(curve, unhex(std::string("04") + curve->Gx + curve->Gy)), PS_SUCCESS)
            << curve->name;
    }
}

TEST(EccPoints, NewPointAndHexReader)
{
    psEccPoint *pt = psEccPointNew(nullptr, 0);
    ASSERT_NE(pt, nullptr);
    // The length covers the whole string, so reading stops at the '!' and the 9 is ignored. Both
    // letter cases count as digits, giving -0x1AF.
    EXPECT_EQ(psEccReadHexInt(nullptr, &pt->x, "-1aF!9", 6), PS_SUCCESS);
    EXPECT_EQ(pt->x.sign, PSTM_NEG);
    EXPECT_EQ(pstm_compare_digit(&pt->x, 0x1AF), -1);
    // Dropping the sign lets the magnitude be compared by itself.
    pt->x.sign = PSTM_ZPOS;
    EXPECT_EQ(pstm_compare_digit(&pt->x, 0x1AF), 0);
    EXPECT_EQ(psEccReadHexInt(nullptr, &pt->y, "12", 0), PS_ARG_FAIL);
    psEccPointFree(pt);
    psEccPointFree(nullptr);
}

TEST(EccKeys, GeneratedKeysLieInRangeAndOnTheCurve)
{
    // The order of ECC-521 does not fill its top byte, since 521 = 65 * 8 + 1. BP-224 is absent
    // from the mbed TLS comparison, so it is exercised here.
    for (const char *name : {"ECC-521", "BP-224"}) {
        const psEccCurve_t *curve = curve_named(name);
        for (int i = 0; i < 4; ++i) {
            psEccKey_t *key = nullptr;
            ASSERT_EQ(psEccMakeKeyEx(nullptr, &key, curve, nullptr), PS_SUCCESS);
            EXPECT_EQ(key->type, PS_ECC_PRIVATE);
            EXPECT_LE(pstm_unsigned_bin_size(&key->k), curve->size);
            EXPECT_TRUE(pubkey_detail::ecc_is_valid_private(key));
            ecc_detail::Group group(curve);
            EXPECT_TRUE(group.is_valid_affine(&key->pubkey));
            psEccFreeKey(&key);
            EXPECT_EQ(key, nullptr);
        }
    }
    psEccKey_t *key = nullptr;
    EXPECT_EQ(psEccMakeKeyEx(nullptr, &key, nullptr, nullptr), PS_UNSUPPORTED_FAIL);
    psEccFreeKey(&key);
}

// ECPrivateKey ::= SEQUENCE { version 1, privateKey OCTET STRING, [0] curve OID, [1] BIT STRING point }
Bytes ec_private_key(int version, const Bytes &k, bool withCurve, const Bytes &point)
{
    // Lengths are written as single bytes, so a scalar must stay below 128 bytes for its header to
    // be valid DER.
    Bytes body = {0x02, 0x01, static_cast<unsigned char>(version), 0x04,
                  static_cast<unsigned char>(k.size())};
    body.insert(body.end(), k.begin(), k.end());
    if (withCurve) {
        // The [0] wrapper has length 0x0A: two header bytes for the OID and its eight content
        // bytes.
        const Bytes oid = {0xA0, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
        body.insert(body.end(), oid.begin(), oid.end());
    }
    if (!point.empty()) {
        // For a 65-byte point the outer length is 68: BIT STRING tag, its length, the unused-bits
        // byte and the point. The inner length is 66, without the first two.
        Bytes bits = {0xA1, static_cast<unsigned char>(point.size() + 3), 0x03,
                      static_cast<unsigned char>(point.size() + 1), 0x00};
        bits.insert(bits.end(), point.begin(), point.end());
        body.insert(body.end(), bits.begin(), bits.end());
    }
    Bytes der = {0x30};
    // DER needs the 0x81 prefix once a length exceeds 127. A full P-256 key stays short: 3 + 34 +
    // 12 + 70 = 119. Bodies over 255 bytes would not fit this form.
    if (body.size() > 127)
        der.push_back(0x81);
    der.push_back(static_cast<unsigned char>(body.size()));
    der.insert(der.end(), body.begin(), body.end());
    return der;
}

// RFC 5903 section 8.1: i and g^i of the 256-bit group.
const char *kScalar = "C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433";
const char *kPointX = "DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180";
const char *kPointY = "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3";

// Uses the WithCurve parser throughout; a null curve leaves the [0] field as the source of the
// curve.
int32_t parse(const Bytes &der, psPubKey_t **key, const psEccCurve_t *curve = nullptr)
{
    return psEccParsePrivKeyWithCurve(nullptr, der.data(), static_cast<uint32_t>(der.size()), key, curve);
}

TEST(EccKeys, PrivateKeyParser)
{
    const psEccCurve_t *p256 = curve_named("ECC-256");
    Bytes k = unhex(kScalar);
    Bytes point = unhex(std::string("04") + kPointX + kPointY);
    psPubKey_t *key = nullptr;

    ASSERT_EQ(parse(ec_private_key(1, k, true, point), &key), PS_SUCCESS);
    EXPECT_EQ(key->type, PS_ECC);
    EXPECT_EQ(key->keysize, 64u);
    EXPECT_EQ(key->key->ecc.type, PS_ECC_PRIVATE);
    EXPECT_EQ(key->key->ecc.curve, p256);
    EXPECT_EQ(int_bytes(&key->key->ecc.pubkey.x, 32), unhex(kPointX));
    // Each parsed key is freed before the next call overwrites the pointer.
    psFreePubKey(key);

    // Without [1] the public point is computed.
    ASSERT_EQ(parse(ec_private_key(1, k, true, {}), &key), PS_SUCCESS);
    EXPECT_EQ(key->key->ecc.type, PS_ECC_PRIVATE);
    EXPECT_EQ(int_bytes(&key->key->ecc.pubkey.y, 32), unhex(kPointY));
    psFreePubKey(key);

    // Without [0] only the WithCurve form works.
    EXPECT_EQ(psEccParsePrivKey(nullptr, ec_private_key(1, k, false, {}).data(),
                                static_cast<uint32_t>(ec_private_key(1, k, false, {}).size()), &key),
              PS_FAILURE);
    // The pointer still held the key freed above, so the failing parser must have reset it.
    EXPECT_EQ(key, nullptr);
    ASSERT_EQ(parse(ec_private_key(1, k, false, {}), &key, p256), PS_SUCCESS);
    psFreePubKey(key);

    EXPECT_EQ(parse(ec_private_key(2, k, true, point), &key), PS_FAILURE);
    EXPECT_EQ(parse(ec_private_key(1, Bytes(k.begin(), k.begin() + 16), true, point), &key), PS_FAILURE);
    Bytes wrongPoint = point;
    // Byte 10 lies in x, so the supplied point no longer matches the scalar; it must not be
    // accepted in place of the computed one.
    wrongPoint[10] ^= 1;
    EXPECT_EQ(parse(ec_private_key(1, k, true, wrongPoint), &key), PS_FAILURE);
    // A scalar not below the order.
    EXPECT_EQ(parse(ec_private_key(1, unhex(p256->order), true, {}), &key), PS_FAILURE);
    EXPECT_EQ(key, nullptr);
}

TEST(EccKeys, SubjectKeyParser)
{
    const psEccCurve_t *p256 = curve_named("ECC-256");
    // An OID followed by a BIT STRING header: 0x42 = 66 bytes, made of the unused-bits byte and
    // the 65-byte point.
    Bytes spk = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
    Bytes point = unhex(std::string("04") + kPointX + kPointY);
    spk.insert(spk.end(), point.begin(), point.end());
    spk.push_back(0xEE);  // the next element
    TestKey key;
    const unsigned char *cursor = spk.data();
    uint32_t len = static_cast<uint32_t>(spk.size());
    ASSERT_EQ(psEccParseSubjectKey(nullptr, &cursor, len, &key.key), PS_SUCCESS);
    EXPECT_EQ(key.key.curve, p256);
    // On success the cursor moves just past the BIT STRING and rests on the 0xEE, although len
    // covered that byte as well.
    EXPECT_EQ(cursor, spk.data() + spk.size() - 1);

    Bytes unknown = spk;
    // The last OID byte goes from 7 to 9, so the sum becomes 528 instead of 526. The failure must
    // also leave the cursor where it was.
    unknown[9] = 0x09;  // an OID sum of no curve
    cursor = unknown.data();
    EXPECT_EQ(psEccParseSubjectKey(nullptr, &cursor, len, &key.key), PS_FAILURE);
    EXPECT_EQ(cursor, unknown.data());
}

}  // namespace
