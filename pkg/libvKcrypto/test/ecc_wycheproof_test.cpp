// The Wycheproof ECDSA and ECDH vectors of the NIST prime curves.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "ecc_test_util.h"
#include "vkcrypto/asn1.h"

using namespace vktest;

namespace {

// Returns nullptr for a curve outside the table, and also when curve_named cannot find the
// library's curve. Both tests assert on the result, so a group on an unexpected curve stops the
// test instead of being passed over.
const psEccCurve_t *curve_of(const std::string &wycheproofName)
{
    static const std::map<std::string, const char *> names = {{"secp224r1", "ECC-224"},
                                                              {"secp256r1", "ECC-256"},
                                                              {"secp384r1", "ECC-384"},
                                                              {"secp521r1", "ECC-521"}};
    auto found = names.find(wycheproofName);
    return found != names.end() ? curve_named(found->second) : nullptr;
}

// A hash name outside the table makes at() throw std::out_of_range, so a wrong size never reaches
// digest() or the verification.
uint32_t digest_size(const std::string &sha)
{
    static const std::map<std::string, uint32_t> sizes = {{"SHA-224", SHA224_HASH_SIZE},
                                                          {"SHA-256", SHA256_HASH_SIZE},
                                                          {"SHA-384", SHA384_HASH_SIZE},
                                                          {"SHA-512", SHA512_HASH_SIZE}};
    return sizes.at(sha);
}

// Counts of one vector file, checked at the end.
struct Tally {
    // Any result other than "valid" and "invalid" counts as acceptable, so a misspelt result would
    // also land there.
    int valid = 0, invalid = 0, acceptable = 0;
    void count(const std::string &result)
    {
        (result == "valid" ? valid : result == "invalid" ? invalid : acceptable)++;
    }
};

class EcdsaWycheproof : public testing::TestWithParam<const char *> {};

// Imports one public key per group, then hashes each message and verifies its signature with that
// key. Vectors marked acceptable are tallied, but neither outcome is held against the library.
TEST_P(EcdsaWycheproof, VerifiesExactlyTheValidSignatures)
{
    nlohmann::json file = load_wycheproof(GetParam());
    Tally tally;
    for (const auto &group : file["testGroups"]) {
        const psEccCurve_t *curve = curve_of(group["publicKey"]["curve"]);
        ASSERT_NE(curve, nullptr);
        TestKey key;
        ASSERT_EQ(key.import(curve, unhex(group["publicKey"]["uncompressed"])), PS_SUCCESS);
        uint32_t hashSize = digest_size(group["sha"]);
        for (const auto &test : group["tests"]) {
            Bytes hash = digest(hashSize, unhex(test["msg"]));
            Bytes sig = unhex(test["sig"]);
            // Starts at 0 so that a call which fails before it sets the status reads as "not
            // verified".
            int32_t status = 0;
            int32_t rc = psEccVerifyHash(nullptr, &key.key, sig.data(), static_cast<uint32_t>(sig.size()),
                                         hash.data(), hashSize, &status);
            std::string result = test["result"];
            tally.count(result);
            SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()) + " " +
                         test["comment"].get<std::string>());
            if (result == "valid") {
                EXPECT_EQ(rc, PS_SUCCESS);
                EXPECT_EQ(status, 1);
            } else if (result == "invalid") {
                // A bad signature may be refused through an error code or through a status other
                // than 1, so just the status is tested and rc is printed as a help.
                EXPECT_NE(status, 1) << "rc " << rc;
            }
        }
    }
    // Without these two checks a file with no groups would pass, because the loops above would
    // never run an expectation.
    EXPECT_GT(tally.valid, 0);
    EXPECT_GT(tally.invalid, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, EcdsaWycheproof,
                         testing::Values("ecdsa_secp224r1_sha224_test.json",
                                         "ecdsa_secp256r1_sha256_test.json",
                                         "ecdsa_secp384r1_sha384_test.json",
                                         "ecdsa_secp521r1_sha512_test.json"));

// A SubjectPublicKeyInfo of id-ecPublicKey with a named curve, read the way the
// certificate code reads it. 0 or the first failure.
int32_t read_spki(const Bytes &der, TestKey *key)
{
    // The algorithm identifier is compared as a sum of its encoded OID bytes: 42 + 134 + 72 + 206
    // + 61 + 2 + 1 = 518.
    constexpr int32_t ec_public_key_oid_sum = 518;
    const unsigned char *p = der.data();
    const unsigned char *end = der.data() + der.size();
    uint32_t len = 0, paramLen = 0;
    int32_t oidSum = 0;
    // The outer sequence must fill the input exactly. For a P-256 key of 91 bytes the header takes
    // 2, len is 89 and p + 89 equals end; a trailing byte or a shorter sequence gives
    // PS_PARSE_FAIL.
    int32_t rc = readAsnSequence(&p, static_cast<uint32_t>(der.size()), &len);
    if (rc != PS_SUCCESS || p + len != end)
        return rc != PS_SUCCESS ? rc : PS_PARSE_FAIL;
    // Each reader moves p forward, so the length left is taken again from end - p before each
    // call.
    rc = readAsnAlgorithmId(&p, static_cast<uint32_t>(end - p), &oidSum, &paramLen);
    if (rc != PS_SUCCESS || oidSum != ec_public_key_oid_sum)
        return rc != PS_SUCCESS ? rc : PS_PARSE_FAIL;
    rc = psEccParseSubjectKey(nullptr, &p, static_cast<uint32_t>(end - p), &key->key);
    // A key that parses but leaves bytes behind is turned into PS_PARSE_FAIL; an error from the
    // parser itself is passed on unchanged.
    return rc == PS_SUCCESS && p != end ? PS_PARSE_FAIL : rc;
}

struct EcdhFile {
    const char *name;
    bool asn;  // public keys as SubjectPublicKeyInfo, else as X9.63 points
};

class EcdhWycheproof : public testing::TestWithParam<EcdhFile> {};

// Builds both keys anew for each vector, since every vector brings its own scalar and peer point.
// The refusal of a bad peer key may come from parsing, from the import or from the agreement, so
// one rc is carried through all of them.
TEST_P(EcdhWycheproof, AgreesOnlyWithValidPublicKeys)
{
    nlohmann::json file = load_wycheproof(GetParam().name);
    Tally tally;
    for (const auto &group : file["testGroups"]) {
        const psEccCurve_t *curve = curve_of(group["curve"]);
        ASSERT_NE(curve, nullptr);
        for (const auto &test : group["tests"]) {
            std::string result = test["result"];
            tally.count(result);
            SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()) + " " +
                         test["comment"].get<std::string>());
            TestKey priv, peer;
            // Sets just the scalar and the curve; the public point of this key stays unset.
            priv.set_private(curve, test["private"]);
            Bytes pub = unhex(test["public"]);
            int32_t rc = GetParam().asn ? read_spki(pub, &peer) : peer.import(curve, pub);
            Bytes shared(static_cast<size_t>(curve->size));
            // Goes in as the room in the buffer, which is one field element, and is used
            // afterwards as the length of the secret to print.
            uint32_t len = static_cast<uint32_t>(shared.size());
            if (rc == PS_SUCCESS)
                rc = psEccGenSharedSecret(nullptr, &priv.key, &peer.key, shared.data(), &len);
            if (result == "valid") {
                EXPECT_EQ(rc, PS_SUCCESS);
            } else if (result == "invalid") {
                EXPECT_NE(rc, PS_SUCCESS);
            }
            // Applies to every result, so an acceptable vector may be refused, but if the
            // agreement succeeds its secret has to match.
            if (rc == PS_SUCCESS) {
                EXPECT_EQ(hex(shared.data(), len), test["shared"].get<std::string>());
            }
        }
    }
    EXPECT_GT(tally.valid, 0);
    EXPECT_GT(tally.invalid, 0);
}

// The file name up to ".json" with '_' for every other character, as a test name.
std::string file_test_name(const testing::TestParamInfo<EcdhFile> &info)
{
    std::string name = info.param.name;
    // Relies on the name containing ".json": otherwise find returns npos and erase throws
    // std::out_of_range.
    name.erase(name.find(".json"));
    // The cast is needed because std::isalnum is undefined for negative char values. Test names
    // may hold just letters, digits and underscores, and each must be unique within the suite.
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, EcdhWycheproof,
                         testing::Values(EcdhFile{"ecdh_secp256r1_test.json", true},
                                         EcdhFile{"ecdh_secp384r1_test.json", true},
                                         EcdhFile{"ecdh_secp256r1_ecpoint_test.json", false}),
                         file_test_name);

}  // namespace
