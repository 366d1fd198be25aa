// The private-key formats, with keys made by the openssl command line.
#include <gtest/gtest.h>

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <cstring>

#include "der_edit.h"
#include "openssl_tool.h"
#include "rsa_test_key.h"
#include "vkcrypto/pkcs.h"
#include "vkcrypto/pubkey.h"

namespace {

using vktest::Bytes;
using vktest::run;

// Contains a space, which is why the command line below puts the password argument in single
// quotes.
const char kPassword[] = "correct horse";

// One RSA key in the formats read here, made once for the whole suite.
class KeyFiles : public testing::Test {
protected:
    // Runs once before the first test of the suite, as generating RSA keys is slow. The tests
    // share these files and only read them; edited variants are built in memory.
    static void SetUpTestSuite()
    {
        dir = new vktest::ScratchDir;
        // genpkey writes DER in the key type's own form (PKCS#1, SEC 1).
        run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out " +
            dir->file("key.p1"));
        run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -outform DER -out " +
            dir->file("ec.sec1"));
        for (const char *name : {"key", "ec"}) {
            // The first letter picks the input: key.p1 for the RSA key and ec.sec1 for the EC key.
            // Each is then wrapped as plain PKCS#8 (.p8) and as password-encrypted PKCS#8 (.p8e).
            const std::string in = dir->file(std::string(name) + (name[0] == 'k' ? ".p1" : ".sec1"));
            run("openssl pkcs8 -topk8 -nocrypt -inform DER -in " + in + " -outform DER -out " +
                dir->file(std::string(name) + ".p8"));
            run("openssl pkcs8 -topk8 -inform DER -in " + in +
                " -v2 des3 -v2prf hmacWithSHA1 -iter 2048 -passout 'pass:" + kPassword +
                "' -outform DER -out " + dir->file(std::string(name) + ".p8e"));
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the object runs its destructor, which removes the directory with all the key
        // files.
        delete dir;
        dir = nullptr;
    }

    static Bytes file(const std::string &name) { return vktest::read_file(dir->file(name)); }

    // The key as mbed TLS reads it, to compare the parsed integers with.
    static void expectSameRsaKey(const Bytes &der, const psPubKey_t *parsed)
    {
        ASSERT_NE(parsed, nullptr);
        ASSERT_EQ(parsed->type, PS_RSA);
        mbedtls_pk_context pk;
        mbedtls_pk_init(&pk);
        // This parser reads both PKCS#1 and unencrypted PKCS#8, so the helper serves either form.
        // No password is passed, so the caller has to supply the unencrypted encoding.
        ASSERT_EQ(mbedtls_pk_parse_key(&pk, der.data(), der.size(), nullptr, 0), 0);
        const mbedtls_rsa_context *theirs = mbedtls_pk_rsa(pk);
        const psRsaKey_t &mine = parsed->key->rsa;
        const std::pair<const mbedtls_mpi *, const pstm_t *> pairs[] = {
            {&theirs->N, &mine.N}, {&theirs->E, &mine.e},   {&theirs->D, &mine.d},   {&theirs->P, &mine.p},
            {&theirs->Q, &mine.q}, {&theirs->DP, &mine.dP}, {&theirs->DQ, &mine.dQ}, {&theirs->QP, &mine.qP},
        };
        for (const auto &[a, b] : pairs) {
            // Sized to the integer itself, without leading zeros, so the comparison also covers
            // the length of each parsed number.
            Bytes expected(mbedtls_mpi_size(a));
            ASSERT_EQ(mbedtls_mpi_write_binary(a, expected.data(), expected.size()), 0);
            EXPECT_EQ(vktest::MbedKey::bytes_of(*b), expected);
        }
        // 2048 bits are 256 bytes.
        EXPECT_EQ(mine.size, 256u);
        EXPECT_EQ(mine.optimized, 1);
        EXPECT_EQ(parsed->keysize, 256u);
        mbedtls_pk_free(&pk);
    }

    static vktest::ScratchDir *dir;
};

vktest::ScratchDir *KeyFiles::dir = nullptr;

// A null password selects the unencrypted structure; with any password the input has to be an
// encrypted one.
int32_t parse8(const Bytes &der, const char *password, vktest::PubKey *out)
{
    return pkcs8ParsePrivKey(nullptr, der.data(), static_cast<uint32_t>(der.size()), password, &out->key);
}

TEST_F(KeyFiles, Pkcs1RsaPrivateKey)
{
    const Bytes der = file("key.p1");
    vktest::PubKey key;
    ASSERT_EQ(pkcs1ParsePrivBin(nullptr, der.data(), static_cast<uint32_t>(der.size()), &key.key),
              PS_SUCCESS);
    expectSameRsaKey(der, key.key);
}

TEST_F(KeyFiles, Pkcs1RefusesOtherVersionsAndTrailingIntegers)
{
    vktest::Tlv tree = vktest::parse_der(file("key.p1"));
    vktest::Tlv version1 = tree;
    // The first element of the sequence is the version, which is 0 for an ordinary two-prime key.
    version1.kids[0].value = {0x01};
    vktest::Tlv trailing = tree;
    // Adds one more INTEGER (tag 02) after the last regular one, so the structure stays well
    // formed but has an element too many.
    trailing.kids.push_back(vktest::primitive(0x02, {0x05}));
    for (const vktest::Tlv &bad : {version1, trailing}) {
        const Bytes der = vktest::encode(bad);
        // Starts as a non-null dummy, so that finding null afterwards proves that the parser
        // itself cleared the output on failure.
        psPubKey_t *key = reinterpret_cast<psPubKey_t *>(1);
        EXPECT_EQ(pkcs1ParsePrivBin(nullptr, der.data(), static_cast<uint32_t>(der.size()), &key),
                  PS_PARSE_FAIL);
        EXPECT_EQ(key, nullptr);
    }
}

TEST_F(KeyFiles, Pkcs8RsaPrivateKey)
{
    const Bytes der = file("key.p8");
    vktest::PubKey key;
    ASSERT_EQ(parse8(der, nullptr, &key), PS_SUCCESS);
    expectSameRsaKey(der, key.key);
}

TEST_F(KeyFiles, Pkcs8TrailingBytesMustBePadding)
{
    Bytes der = file("key.p8");
    // A single 01 is a valid one-byte block padding, as would remain after decrypting the
    // structure, and is accepted. The same byte as 00 is not valid padding and must fail.
    der.push_back(0x01);
    vktest::PubKey one;
    EXPECT_EQ(parse8(der, nullptr, &one), PS_SUCCESS);
    der.back() = 0x00;
    vktest::PubKey zero;
    EXPECT_EQ(parse8(der, nullptr, &zero), PS_FAILURE);
    EXPECT_EQ(zero.key, nullptr);
}

TEST_F(KeyFiles, Pkcs8EncryptedRsaPrivateKey)
{
    const Bytes der = file("key.p8e");
    // Decryption has to work on a copy, because callers may use the input again; this test parses
    // the same bytes a second time with the wrong password.
    const Bytes kept = der;
    vktest::PubKey key;
    ASSERT_EQ(parse8(der, kPassword, &key), PS_SUCCESS);
    EXPECT_EQ(der, kept) << "the encrypted input is not decrypted in place";
    // The reference parser gets the unencrypted file, which holds the same key.
    expectSameRsaKey(file("key.p8"), key.key);

    vktest::PubKey wrong;
    EXPECT_EQ(parse8(der, "wrong password", &wrong), PS_FAILURE);
    EXPECT_EQ(wrong.key, nullptr);
    vktest::PubKey plain;
    EXPECT_EQ(parse8(file("key.p8"), kPassword, &plain), PS_FAILURE) << "not an encrypted structure";
}

TEST_F(KeyFiles, Pkcs8IterationCountMustBePositive)
{
    vktest::Tlv tree = vktest::parse_der(file("key.p8e"));
    // EncryptedPrivateKeyInfo / AlgorithmIdentifier / PBES2-params / PBKDF2 / params / count
    vktest::Tlv &count = tree.kids[0].kids[1].kids[0].kids[1].kids[1];
    // Confirms that the chain of indexes really ends at the iteration count before it is changed:
    // 2048 is 0x0800, an INTEGER of two bytes.
    ASSERT_EQ(count.tag, 0x02);
    ASSERT_EQ(count.value.size(), 2u);
    // Zero, and FF00, which as a signed DER integer is -256. Both keep the two-byte length of the
    // original count.
    for (Bytes value : {Bytes{0x00, 0x00}, Bytes{0xFF, 0x00}}) {
        // count refers into tree, so each pass encodes the whole structure with the new value.
        count.value = value;
        vktest::PubKey key;
        EXPECT_EQ(parse8(vktest::encode(tree), kPassword, &key), PS_FAILURE);
    }
}

TEST_F(KeyFiles, Pkcs8EcPrivateKey)
{
    // Runs the same checks on the plain and on the encrypted file; the null password goes with the
    // plain one.
    for (const auto &[name, password] : {std::pair{"ec.p8", (const char *)nullptr}, {"ec.p8e", kPassword}}) {
        vktest::PubKey key;
        ASSERT_EQ(parse8(file(name), password, &key), PS_SUCCESS) << name;
        EXPECT_EQ(key.key->type, PS_ECC);
        EXPECT_EQ(key.key->keysize, 64u);
        EXPECT_EQ(key.key->key->ecc.curve->curveId, 23);
    }
}

TEST_F(KeyFiles, Pkcs8RefusesUnknownKeyAlgorithms)
{
    vktest::Tlv tree = vktest::parse_der(file("key.p8"));
    // The last byte turns from 01 into 41. Its top bit stays clear, so the OID is still correctly
    // encoded and the refusal is about the algorithm and not about a parse error.
    tree.kids[1].kids[0].value.back() ^= 0x40;  // rsaEncryption becomes another OID
    vktest::PubKey key;
    EXPECT_EQ(parse8(vktest::encode(tree), nullptr, &key), PS_UNSUPPORTED_FAIL);
}

TEST(Pkcs3, DhParameters)
{
    vktest::ScratchDir dir;
    run("openssl dhparam -outform DER -out " + dir.file("dh.der") + " 1024");
    const Bytes der = vktest::read_file(dir.file("dh.der"));
    psDhParams_t *params = nullptr;
    ASSERT_EQ(pkcs3ParseDhParamBin(nullptr, der.data(), static_cast<uint32_t>(der.size()), &params),
              PS_SUCCESS);
    // The size is in bytes: 1024 bits are 128.
    EXPECT_EQ(params->size, 128u);
    EXPECT_EQ(pstm_bit_length(&params->p), 1024);
    EXPECT_EQ(pstm_compare_digit(&params->g, 2), 0);
    pkcs3FreeDhParams(params);

    // A 1016-bit prime is too short; bytes after the SEQUENCE are refused.
    vktest::Tlv tree = vktest::parse_der(der);
    vktest::Tlv shorter = tree;
    Bytes &p = shorter.kids[0].value;  // 00 and 128 bytes
    // Drops the 00 sign byte and the top byte of the prime, leaving 127 bytes or 1016 bits.
    p.erase(p.begin(), p.begin() + 2);
    Bytes trailing = der;
    trailing.push_back(0x00);
    for (const Bytes &bad : {vktest::encode(shorter), trailing}) {
        // Preset to a non-null dummy again, so the null check below shows that a failed parse
        // resets the pointer.
        params = reinterpret_cast<psDhParams_t *>(1);
        EXPECT_EQ(pkcs3ParseDhParamBin(nullptr, bad.data(), static_cast<uint32_t>(bad.size()), &params),
                  PS_PARSE_FAIL);
        EXPECT_EQ(params, nullptr);
    }
    // Freeing a null pointer has to be harmless.
    pkcs3FreeDhParams(nullptr);
}

TEST(Pkcs5, KeyFromPasswordMatchesOpenssl)
{
    // The same eight bytes as the -S argument of the command below; the two have to be changed
    // together.
    const unsigned char salt[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // With -P the tool prints the salt, key and IV it derived and encrypts nothing.
    const std::string out = run("openssl enc -des-ede3-cbc -P -md md5 -S 0123456789ABCDEF -pass pass:secret");
    const size_t at = out.find("key=");
    ASSERT_NE(at, std::string::npos) << out;
    // Skips the four characters of "key=" and takes 48 hex digits, the 24 bytes of a triple-DES
    // key. One MD5 digest gives 16 of them, so the last 8 come from a second, chained digest.
    const Bytes expected = vktest::unhex(out.substr(at + 4, 48));
    Bytes key(24);
    ASSERT_EQ(pkcs5KeyFromPassword(reinterpret_cast<const unsigned char *>("secret"), 6, salt, 1, key.data()),
              PS_SUCCESS);
    EXPECT_EQ(key, expected);
    // An iteration count of 2 is refused as a bad argument, while 1 worked above.
    EXPECT_EQ(pkcs5KeyFromPassword(reinterpret_cast<const unsigned char *>("secret"), 6, salt, 2, key.data()),
              PS_ARG_FAIL);
}

}  // namespace
