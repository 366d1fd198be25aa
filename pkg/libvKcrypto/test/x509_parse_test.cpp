// Parsing certificates made for the test, and altered ones.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/keyformat/x509_date.h"
#include "crypto/keyformat/x509_extensions.h"
#include "der_edit.h"
#include "x509_pki.h"

namespace {

using vktest::Bytes;
using vktest::Chain;
using vktest::pki;
using vktest::Tlv;

// Certificate / TBSCertificate / element i.
Tlv &tbsField(Tlv &cert, size_t i)
{
    return cert.kids[0].kids[i];
}

std::string text(const unsigned char *p, size_t n)
{
    return std::string(reinterpret_cast<const char *>(p), n);
}

TEST(X509Parse, LeafFields)
{
    Chain leaf(pki().der("leaf"), PS_X509_KEEP_DER | PS_X509_KEEP_DN);
    ASSERT_EQ(leaf.rc, static_cast<int32_t>(pki().der("leaf").size()));
    const psX509Cert_t &c = *leaf.cert;
    EXPECT_EQ(c.version, 2);
    EXPECT_STREQ(c.subject.commonName, "leaf.example.com");
    EXPECT_EQ(c.subject.commonNameLen, 16 + 2);
    EXPECT_EQ(c.subject.commonNameType, 12);
    EXPECT_STREQ(c.subject.country, "DE");
    EXPECT_STREQ(c.issuer.commonName, "Test Intermediate");
    EXPECT_EQ(c.pubKeyAlgorithm, 645);
    EXPECT_EQ(c.sigAlgorithm, 655);
    EXPECT_EQ(c.certAlgorithm, 655);
    EXPECT_EQ(c.publicKey.type, PS_RSA);
    EXPECT_EQ(c.publicKey.keysize, 256u);
    EXPECT_EQ(c.signatureLen, 256u);
    EXPECT_EQ(c.binLen, pki().der("leaf").size());
    EXPECT_EQ(Bytes(c.unparsedBin, c.unparsedBin + c.binLen), pki().der("leaf"));
    ASSERT_NE(c.subject.dnenc, nullptr);
    EXPECT_EQ(c.subject.dnenc[0], 0x30);
    const psX509Extensions_t &e = c.extensions;
    EXPECT_EQ(e.bc.cA, 0);
    EXPECT_EQ(e.keyUsage, PS_KEY_USAGE_DIGITAL_SIGNATURE | PS_KEY_USAGE_KEY_ENCIPHERMENT);
    EXPECT_EQ(e.ekuFlags, PS_EKU_SERVER_AUTH | PS_EKU_CODE_SIGNING);
    EXPECT_EQ(e.critFlags, 1u << PS_EXT_KEY_USAGE);
    EXPECT_EQ(e.sk.len, 20u);
    EXPECT_EQ(e.ak.keyLen, 20u);
    std::vector<std::pair<std::string, std::string>> names;
    for (const psGeneralName_t *n = e.san; n != nullptr; n = n->next)
        names.emplace_back(n->name, text(n->data, n->dataLen));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DNS", "leaf.example.com"},
        {"email", "leaf@example.com"},
        {"iPAddress", std::string("\x0a\x01\x02\x03", 4)},
        {"URI", "https://example.com/x"}};
    EXPECT_EQ(names, expected);
}

TEST(X509Parse, IssuerNamesCompareTypesAndValues)
{
    Chain leaf(pki().der("leaf"));
    Chain inter(pki().der("inter"));
    Chain root(pki().der("root"));
    EXPECT_EQ(std::memcmp(leaf.cert->issuer.hash, inter.cert->subject.hash, 20), 0);
    EXPECT_NE(std::memcmp(leaf.cert->issuer.hash, root.cert->subject.hash, 20), 0);
    // The same value under another attribute type is another name.
    Tlv altered = vktest::parse_der(pki().der("inter"));
    Tlv &subject = tbsField(altered, 5);
    Tlv &cnType = subject.kids[0].kids[0].kids[0];  // first RDN: CN = Test Intermediate
    ASSERT_EQ(cnType.value, (Bytes{0x55, 0x04, 0x03}));
    cnType.value = {0x55, 0x04, 0x0a};  // organizationName
    Chain renamed(vktest::encode(altered));
    ASSERT_GT(renamed.rc, 0);
    EXPECT_NE(std::memcmp(renamed.cert->subject.hash, inter.cert->subject.hash, 20), 0);
}

TEST(X509Parse, ChainsAndTheirEnd)
{
    const Bytes two = vktest::join({&pki().der("leaf"), &pki().der("inter")});
    Chain chain(two);
    EXPECT_EQ(chain.rc, static_cast<int32_t>(two.size()));
    ASSERT_NE(chain.cert->next, nullptr);
    EXPECT_EQ(chain.cert->next->next, nullptr);

    const Bytes zeros{0x00, 0x00};
    const Bytes ended = vktest::join({&pki().der("leaf"), &zeros, &pki().der("inter")});
    Chain first(ended);
    EXPECT_EQ(first.rc, static_cast<int32_t>(pki().der("leaf").size()));
    EXPECT_EQ(first.cert->next, nullptr);
}

TEST(X509Parse, VersionMustBeThree)
{
    Tlv v1 = vktest::parse_der(pki().der("leaf"));
    v1.kids[0].kids.erase(v1.kids[0].kids.begin());  // no [0] version
    Tlv v2 = vktest::parse_der(pki().der("leaf"));
    tbsField(v2, 0).kids[0].value = {0x01};
    for (const Tlv &t : {v1, v2}) {
        Chain c(vktest::encode(t));
        EXPECT_EQ(c.rc, PS_PARSE_FAIL);
        EXPECT_NE(c.cert, nullptr) << "the record is handed out also on failure";
    }
}

TEST(X509Parse, SignatureAlgorithmFields)
{
    Tlv params = vktest::parse_der(pki().der("leaf"));
    tbsField(params, 2).kids[1] = vktest::primitive(0x02, {0x00});  // INTEGER instead of NULL
    Chain withParams(vktest::encode(params));
    EXPECT_EQ(withParams.rc, PS_UNSUPPORTED_FAIL);

    Tlv differ = vktest::parse_der(pki().der("leaf"));
    differ.kids[1].kids[0].value.back() = 0x0c;  // outer: sha384WithRSAEncryption
    Chain differing(vktest::encode(differ));
    EXPECT_EQ(differing.rc, PS_X509_ALG_MISMATCH);

    Tlv unknown = vktest::parse_der(pki().der("leaf"));
    tbsField(unknown, 2).kids[0].value = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0b, 0x01};
    unknown.kids[1].kids[0].value = tbsField(unknown, 2).kids[0].value;  // same sum as 655
    Chain colliding(vktest::encode(unknown));
    EXPECT_EQ(colliding.rc, PS_UNSUPPORTED_FAIL) << "an OID is known by its bytes, not its sum";
}

TEST(X509Parse, UnknownCriticalExtensionIsRefused)
{
    testing::internal::CaptureStdout();
    Chain critical(pki().der("unknown_critical"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(critical.rc, PS_PARSE_FAIL);
    EXPECT_NE(printed.find("An unrecognized critical extension was\n"), std::string::npos);
    EXPECT_NE(printed.find("support to inquire about this extension.\n\n"), std::string::npos);
    Chain plain(pki().der("unknown_plain"));
    EXPECT_GT(plain.rc, 0);
}

TEST(X509Parse, NameConstraints)
{
    Chain critical(pki().der("nc_critical"));
    EXPECT_EQ(critical.rc, PS_PARSE_FAIL);
    Chain plain(pki().der("nc_plain"));
    ASSERT_GT(plain.rc, 0);
    const psX509Extensions_t &e = plain.cert->extensions;
    ASSERT_NE(e.permitted, nullptr);
    EXPECT_EQ(text(e.permitted->data, e.permitted->dataLen), "example.com");
    ASSERT_NE(e.permitted->next, nullptr);
    EXPECT_EQ(text(e.permitted->next->data, e.permitted->next->dataLen), "example.org");
    ASSERT_NE(e.excluded, nullptr);
    EXPECT_STREQ(e.excluded->name, "email");
    EXPECT_EQ(text(e.excluded->data, e.excluded->dataLen), "bad@example.com");
}

TEST(X509Parse, DuplicateExtensionIsRefused)
{
    Tlv twice = vktest::parse_der(pki().der("leaf"));
    Tlv &extensions = tbsField(twice, 7).kids[0];
    extensions.kids.push_back(extensions.kids[0]);
    Chain c(vktest::encode(twice));
    EXPECT_EQ(c.rc, PS_PARSE_FAIL);
}

TEST(X509Parse, UtcTimeYears)
{
    psX509Date d{};
    ASSERT_EQ(x509ParseDate(PS_X509_UTC_TIME, "960101000000Z", &d), PS_SUCCESS);
    EXPECT_EQ(d.year, 1996);
    ASSERT_EQ(x509ParseDate(PS_X509_UTC_TIME, "491231235959Z", &d), PS_SUCCESS);
    EXPECT_EQ(d.year, 2049);
    EXPECT_EQ(x509ParseDate(PS_X509_UTC_TIME, "950101000000Z", &d), PS_FAILURE);
    EXPECT_EQ(x509ParseDate(PS_X509_UTC_TIME, "500101000000Z", &d), PS_FAILURE) << "1950";
    ASSERT_EQ(x509ParseDate(PS_X509_GENERALIZED_TIME, "20500101000000Z", &d), PS_SUCCESS);
    EXPECT_EQ(d.year, 2050);
    EXPECT_EQ(x509ParseDate(PS_X509_UTC_TIME, "961301000000Z", &d), PS_FAILURE);
    EXPECT_EQ(x509ParseDate(PS_X509_UTC_TIME, "960132000000Z", &d), PS_FAILURE);
    EXPECT_EQ(x509ParseDate(PS_X509_UTC_TIME, "96010", &d), PS_FAILURE);
    EXPECT_EQ(x509ParseDate(PS_X509_UTC_TIME, "9a0101000000Z", &d), PS_FAILURE);

    Tlv old = vktest::parse_der(pki().der("leaf"));
    tbsField(old, 4).kids[0].value = Bytes{'9', '5', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'};
    Chain c(vktest::encode(old));
    EXPECT_EQ(c.rc, PS_FAILURE);
}

TEST(X509Extensions, MakerFieldsAreBounded)
{
    psX509Extensions_t ext{};
    const Bytes text255(255, 'a'), text256(256, 'a'), data257(257, 0x01);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_TEXT, false, text255.data(), 255, &ext), PS_SUCCESS);
    EXPECT_EQ(ext.vendorTextLen, 256);
    EXPECT_EQ(ext.vendorText[255], 0);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_TEXT, false, text256.data(), 256, &ext),
              PS_PARSE_FAIL);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_DATA, false, text256.data(), 256, &ext), PS_SUCCESS);
    EXPECT_EQ(ext.vendorDataLen, 256);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_DATA, false, data257.data(), 257, &ext),
              PS_PARSE_FAIL);
    const Bytes number{0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_NUMBER, false, number.data(), 4, &ext), PS_SUCCESS);
    EXPECT_EQ(ext.vendorNumber, 0x01020304u);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_NUMBER, false, number.data(), 3, &ext),
              PS_PARSE_FAIL);
    x509FreeExtensions(&ext);
}

TEST(X509Extensions, OtherNameOidIsBounded)
{
    auto otherName = [](size_t oidLen) {
        const Tlv value = vktest::constructed(0xA0, {vktest::primitive(0x0C, {'x'})});
        const Tlv name = vktest::constructed(0xA0, {vktest::primitive(0x06, Bytes(oidLen, 0x2a)), value});
        return vktest::encode(vktest::constructed(0x30, {name}));
    };
    for (const auto &[oidLen, expected] : {std::pair{32u, PS_SUCCESS}, {33u, PS_PARSE_FAIL}}) {
        psX509Extensions_t ext{};
        const Bytes der = otherName(oidLen);
        EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_SUBJECT_ALT_NAME, false, der.data(),
                                      static_cast<uint32_t>(der.size()), &ext),
                  expected);
        if (expected == PS_SUCCESS) {
            EXPECT_EQ(ext.san->oidLen, 32u);
            EXPECT_EQ(text(ext.san->data, ext.san->dataLen), "x");
        }
        x509FreeExtensions(&ext);
    }
}

TEST(X509Extensions, BasicConstraintsAndKeyUsageForms)
{
    struct Case {
        int32_t id;
        Bytes value;
        int32_t rc;
    };
    const Case cases[] = {
        {PS_EXT_BASIC_CONSTRAINTS, {0x30, 0x00}, PS_SUCCESS},
        {PS_EXT_BASIC_CONSTRAINTS, {0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x03}, PS_SUCCESS},
        {PS_EXT_BASIC_CONSTRAINTS, {0x30, 0x03, 0x02, 0x01, 0xFF}, PS_PARSE_FAIL},  // negative
        {PS_EXT_BASIC_CONSTRAINTS, {0x30, 0x05, 0x01, 0x01, 0xFF, 0x05, 0x00}, PS_PARSE_FAIL},
        {PS_EXT_KEY_USAGE, {0x03, 0x02, 0x01, 0x06}, PS_SUCCESS},
        {PS_EXT_KEY_USAGE, {0x03, 0x03, 0x07, 0x80, 0x80}, PS_SUCCESS},
        {PS_EXT_KEY_USAGE, {0x03, 0x03, 0x00, 0x80, 0x80}, PS_PARSE_FAIL},
        {PS_EXT_KEY_USAGE, {0x03, 0x01, 0x00}, PS_PARSE_FAIL},
    };
    for (const Case &c : cases) {
        psX509Extensions_t ext{};
        EXPECT_EQ(parseExtensionValue(nullptr, c.id, false, c.value.data(),
                                      static_cast<uint32_t>(c.value.size()), &ext),
                  c.rc)
            << c.id << " " << vktest::hex(c.value.data(), c.value.size());
        x509FreeExtensions(&ext);
    }
    psX509Extensions_t ext{};
    const Bytes ca{0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x03};
    parseExtensionValue(nullptr, PS_EXT_BASIC_CONSTRAINTS, false, ca.data(), 8, &ext);
    EXPECT_NE(ext.bc.cA, 0);
    EXPECT_EQ(ext.bc.pathLenConstraint, 3);
    const Bytes decipher{0x03, 0x03, 0x07, 0x80, 0x80};
    parseExtensionValue(nullptr, PS_EXT_KEY_USAGE, false, decipher.data(), 5, &ext);
    EXPECT_EQ(ext.keyUsage, PS_KEY_USAGE_DECIPHER_ONLY | PS_KEY_USAGE_DIGITAL_SIGNATURE);
}

}  // namespace
