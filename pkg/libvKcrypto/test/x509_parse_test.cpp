// Parsing certificates made for the test, and altered ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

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
    // kids[0] of a certificate is its signed part. With the version present its elements are 0
    // version, 1 serial number, 2 signature algorithm, 3 issuer, 4 validity, 5 subject, 6 public
    // key and, in the leaf, 7 the extensions. The reference points into the given tree, so an
    // assignment edits the certificate in place. Removing or inserting an element shifts the
    // indexes after it.
    return cert.kids[0].kids[i];
}

std::string text(const unsigned char *p, size_t n)
{
    // The explicit length keeps zero bytes, so binary values such as an IP address come through
    // whole.
    return std::string(reinterpret_cast<const char *>(p), n);
}

TEST(X509Parse, LeafFields)
{
    // The two flags ask for what unparsedBin and dnenc are compared with below; the other tests
    // parse without them.
    Chain leaf(pki().der("leaf"), PS_X509_KEEP_DER | PS_X509_KEEP_DN);
    // A successful parse returns the number of bytes it read, here the whole leaf.
    ASSERT_EQ(leaf.rc, static_cast<int32_t>(pki().der("leaf").size()));
    const psX509Cert_t &c = *leaf.cert;
    // The field holds the encoded number, which is one less than the version: 2 means version 3.
    EXPECT_EQ(c.version, 2);
    EXPECT_STREQ(c.subject.commonName, "leaf.example.com");
    // The stored length counts the 16 characters of the name and two bytes more.
    EXPECT_EQ(c.subject.commonNameLen, 16 + 2);
    // 12 is the ASN.1 tag number of UTF8String.
    EXPECT_EQ(c.subject.commonNameType, 12);
    EXPECT_STREQ(c.subject.country, "DE");
    EXPECT_STREQ(c.issuer.commonName, "Test Intermediate");
    // Algorithms are numbered by the sum of their OID bytes. rsaEncryption is 2a 86 48 86 f7 0d 01
    // 01 01, which adds up to 645; sha256WithRSAEncryption ends in 0b instead of 01, so it is 655.
    EXPECT_EQ(c.pubKeyAlgorithm, 645);
    EXPECT_EQ(c.sigAlgorithm, 655);
    EXPECT_EQ(c.certAlgorithm, 655);
    EXPECT_EQ(c.publicKey.type, PS_RSA);
    // Sizes are in bytes: the 2048-bit key gives 256, and an RSA signature is as long as its
    // modulus.
    EXPECT_EQ(c.publicKey.keysize, 256u);
    EXPECT_EQ(c.signatureLen, 256u);
    EXPECT_EQ(c.binLen, pki().der("leaf").size());
    EXPECT_EQ(Bytes(c.unparsedBin, c.unparsedBin + c.binLen), pki().der("leaf"));
    ASSERT_NE(c.subject.dnenc, nullptr);
    // The kept name starts with its own SEQUENCE tag, so it is the full encoding and not just the
    // content.
    EXPECT_EQ(c.subject.dnenc[0], 0x30);
    const psX509Extensions_t &e = c.extensions;
    EXPECT_EQ(e.bc.cA, 0);
    EXPECT_EQ(e.keyUsage, PS_KEY_USAGE_DIGITAL_SIGNATURE | PS_KEY_USAGE_KEY_ENCIPHERMENT);
    EXPECT_EQ(e.ekuFlags, PS_EKU_SERVER_AUTH | PS_EKU_CODE_SIGNING);
    // One bit per extension id; keyUsage is the one extension the leaf profile marks critical.
    EXPECT_EQ(e.critFlags, 1u << PS_EXT_KEY_USAGE);
    EXPECT_EQ(e.sk.len, 20u);
    EXPECT_EQ(e.ak.keyLen, 20u);
    // The alternative names form a linked list; collecting it into a vector checks order, count
    // and content in one comparison.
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
    // Names are compared through a 20-byte hash, so the issuer hash of a certificate must equal
    // the subject hash of the one that issued it.
    EXPECT_EQ(std::memcmp(leaf.cert->issuer.hash, inter.cert->subject.hash, 20), 0);
    EXPECT_NE(std::memcmp(leaf.cert->issuer.hash, root.cert->subject.hash, 20), 0);
    // The same value under another attribute type is another name.
    Tlv altered = vktest::parse_der(pki().der("inter"));
    // Element 5 is the subject. Below it come the RDN set, the attribute and then the attribute's
    // type and value.
    Tlv &subject = tbsField(altered, 5);
    Tlv &cnType = subject.kids[0].kids[0].kids[0];  // first RDN: CN = Test Intermediate
    // Stops the test if the path leads to something other than commonName, since the edit below
    // would then prove nothing.
    ASSERT_EQ(cnType.value, (Bytes{0x55, 0x04, 0x03}));
    cnType.value = {0x55, 0x04, 0x0a};  // organizationName
    Chain renamed(vktest::encode(altered));
    // The signature no longer fits the altered subject, yet parsing succeeds: signatures are
    // checked in psX509AuthenticateCert, not here.
    ASSERT_GT(renamed.rc, 0);
    EXPECT_NE(std::memcmp(renamed.cert->subject.hash, inter.cert->subject.hash, 20), 0);
}

TEST(X509Parse, ChainsAndTheirEnd)
{
    // Certificates placed back to back are parsed into one list linked by next, in input order,
    // and the result covers the bytes of both.
    const Bytes two = vktest::join({&pki().der("leaf"), &pki().der("inter")});
    Chain chain(two);
    EXPECT_EQ(chain.rc, static_cast<int32_t>(two.size()));
    ASSERT_NE(chain.cert->next, nullptr);
    EXPECT_EQ(chain.cert->next->next, nullptr);

    // Zero bytes where the next certificate would start end the chain without an error. The result
    // then counts the leaf alone, and the intermediate behind the zeros is not read.
    const Bytes zeros{0x00, 0x00};
    const Bytes ended = vktest::join({&pki().der("leaf"), &zeros, &pki().der("inter")});
    Chain first(ended);
    EXPECT_EQ(first.rc, static_cast<int32_t>(pki().der("leaf").size()));
    EXPECT_EQ(first.cert->next, nullptr);
}

TEST(X509Parse, VersionMustBeThree)
{
    Tlv v1 = vktest::parse_der(pki().der("leaf"));
    // Without the element the version takes its default, which is version 1.
    v1.kids[0].kids.erase(v1.kids[0].kids.begin());  // no [0] version
    Tlv v2 = vktest::parse_der(pki().der("leaf"));
    // The [0] wrapper holds an INTEGER, and its value 1 means version 2.
    tbsField(v2, 0).kids[0].value = {0x01};
    for (const Tlv &t : {v1, v2}) {
        Chain c(vktest::encode(t));
        // Both versions are refused, but the caller still receives a record it has to free, which
        // Chain does in its destructor.
        EXPECT_EQ(c.rc, PS_PARSE_FAIL);
        EXPECT_NE(c.cert, nullptr) << "the record is handed out also on failure";
    }
}

TEST(X509Parse, SignatureAlgorithmFields)
{
    Tlv params = vktest::parse_der(pki().der("leaf"));
    // kids[1] of an algorithm identifier is its parameters. The OID stays a known one, so the
    // refusal comes from the parameters alone.
    tbsField(params, 2).kids[1] = vktest::primitive(0x02, {0x00});  // INTEGER instead of NULL
    Chain withParams(vktest::encode(params));
    EXPECT_EQ(withParams.rc, PS_UNSUPPORTED_FAIL);

    Tlv differ = vktest::parse_der(pki().der("leaf"));
    // The outer algorithm changes its last OID byte from 0b to 0c while the signed one keeps 0b.
    // Both are well-formed, but they must name the same algorithm.
    differ.kids[1].kids[0].value.back() = 0x0c;  // outer: sha384WithRSAEncryption
    Chain differing(vktest::encode(differ));
    EXPECT_EQ(differing.rc, PS_X509_ALG_MISMATCH);

    Tlv unknown = vktest::parse_der(pki().der("leaf"));
    // The last two bytes of the sha256WithRSAEncryption OID are swapped, 01 0b to 0b 01, so the
    // sum stays 655.
    tbsField(unknown, 2).kids[0].value = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0b, 0x01};
    // Inner and outer field get the same OID, otherwise the mismatch check could be what refuses
    // the certificate.
    unknown.kids[1].kids[0].value = tbsField(unknown, 2).kids[0].value;  // same sum as 655
    Chain colliding(vktest::encode(unknown));
    EXPECT_EQ(colliding.rc, PS_UNSUPPORTED_FAIL) << "an OID is known by its bytes, not its sum";
}

TEST(X509Parse, UnknownCriticalExtensionIsRefused)
{
    // The parser reports the extension on standard output, so the capture has to start before the
    // parse and be collected right after it.
    testing::internal::CaptureStdout();
    Chain critical(pki().der("unknown_critical"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(critical.rc, PS_PARSE_FAIL);
    EXPECT_NE(printed.find("An unrecognized critical extension was\n"), std::string::npos);
    EXPECT_NE(printed.find("support to inquire about this extension.\n\n"), std::string::npos);
    // The same OID without the critical mark is skipped over and the certificate is accepted.
    Chain plain(pki().der("unknown_plain"));
    EXPECT_GT(plain.rc, 0);
}

TEST(X509Parse, NameConstraints)
{
    // Critical name constraints make the parse fail, while non-critical ones are stored for the
    // caller to read.
    Chain critical(pki().der("nc_critical"));
    EXPECT_EQ(critical.rc, PS_PARSE_FAIL);
    Chain plain(pki().der("nc_plain"));
    ASSERT_GT(plain.rc, 0);
    const psX509Extensions_t &e = plain.cert->extensions;
    ASSERT_NE(e.permitted, nullptr);
    // Permitted and excluded names are kept in separate lists, each in the order of the
    // certificate.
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
    // Element 7 is the [3] wrapper, and its child is the SEQUENCE of extensions. Appending a copy
    // of the first one makes two with the same OID, each valid by itself.
    Tlv &extensions = tbsField(twice, 7).kids[0];
    extensions.kids.push_back(extensions.kids[0]);
    Chain c(vktest::encode(twice));
    EXPECT_EQ(c.rc, PS_PARSE_FAIL);
}

TEST(X509Parse, TimesAreReadAsRfc5280WritesThem)
{
    struct Case {
        int32_t type;
        const char *text;
        int32_t year;  // 0: refused
    };
    const int32_t utc = PS_X509_UTC_TIME, gen = PS_X509_GENERALIZED_TIME;
    // Two-digit years from 50 to 99 belong to the 1900s and those from 00 to 49 to the 2000s:
    // 500101 is 1950 and 491231 is 2049. A February 29 passes in 2000 and is refused in 1997. UTC
    // times need exactly 13 characters and generalized ones 15, both ending in a capital Z.
    const Case cases[] = {
        {utc, "960101000000Z", 1996},   {utc, "950101000000Z", 1995},
        {utc, "500101120100Z", 1950},   {utc, "491231235959Z", 2049},
        {utc, "000229000000Z", 2000},  // a leap day
        {gen, "20500101000000Z", 2050}, {gen, "19500101120100Z", 1950},
        {utc, "20500101120100Z", 0},                              // 15 characters
        {utc, "500101120100", 0},                                 // no Z
        {utc, "500101120100+0100", 0},  {utc, "5001011201Z", 0},  // no seconds
        {utc, "961301000000Z", 0},      {utc, "960132000000Z", 0},
        {utc, "970229000000Z", 0},      {utc, "960101240000Z", 0},
        {utc, "960101006000Z", 0},      {utc, "960101000060Z", 0},
        {utc, "960101000000z", 0},      {utc, "96010", 0},
        {utc, "9a0101000000Z", 0},      {gen, "20500101000000", 0},
        {gen, "20500101000000.5Z", 0},  {gen, "500101120100Z", 0},
    };
    for (const Case &c : cases) {
        psX509Date d{};
        const int32_t rc = x509ParseDate(c.type, c.text, &d);
        EXPECT_EQ(rc, c.year != 0 ? PS_SUCCESS : PS_FAILURE) << c.text;
        // The year is compared only after success, as a refused text promises no content in d.
        if (c.year != 0) {
            EXPECT_EQ(d.year, c.year) << c.text;
        }
    }
}

// The leaf with its signed part changed and signed again by its issuer.
Bytes altered_leaf(const std::function<void(Tlv &tbs)> &change)
{
    Tlv leaf = vktest::parse_der(pki().der("leaf"));
    change(leaf.kids[0]);
    // Signing again with the intermediate's key keeps the signature valid, so whatever
    // authentication reports is due to the change itself.
    return pki().resign(leaf, "inter");
}

int32_t authenticate_by_inter(psX509Cert_t *leaf)
{
    // The intermediate is parsed anew for each call and released on return, so just the result
    // code is handed back. The callers read the verdict from authStatus in the leaf they passed
    // in.
    Chain inter(pki().der("inter"));
    psX509Cert_t *found = nullptr;
    return psX509AuthenticateCert(nullptr, leaf, inter.cert, &found, nullptr, nullptr);
}

Bytes ascii(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

TEST(X509Parse, ValidityOfAnyYearIsFlaggedNotRefused)
{
    struct Case {
        const char *notBefore;  // nullptr: as issued
        const char *notAfter;
        bool outside;
    };
    // A validity that began in 1950 still holds today; an end in 1999 or a start in 2049 puts the
    // certificate outside it.
    const Case cases[] = {
        {"500101120100Z", nullptr, false},
        {nullptr, "991231235959Z", true},  // ended in 1999
        {"490101000000Z", nullptr, true},  // begins in 2049
    };
    for (const Case &c : cases) {
        // Element 4 is the validity, with notBefore first and notAfter second. A null entry leaves
        // the issued time in place.
        const Bytes der = altered_leaf([&](Tlv &tbs) {
            if (c.notBefore)
                tbs.kids[4].kids[0].value = ascii(c.notBefore);
            if (c.notAfter)
                tbs.kids[4].kids[1].value = ascii(c.notAfter);
        });
        Chain leaf(der);
        ASSERT_EQ(leaf.rc, static_cast<int32_t>(der.size())) << c.notBefore << " " << c.notAfter;
        // Parsing itself compares the dates and records the outcome as a flag; the certificate is
        // still parsed in full.
        EXPECT_EQ((leaf.cert->authFailFlags & PS_X509_FAIL_DATE) != 0, c.outside);
        EXPECT_EQ(authenticate_by_inter(leaf.cert), PS_SUCCESS);
        // Authentication returns PS_SUCCESS even for the outdated leaf, so a caller must look at
        // authStatus too, where 1 means authenticated.
        EXPECT_EQ(leaf.cert->authStatus, c.outside ? PS_CERT_AUTH_FAIL_EXTENSION : 1);
    }
}

TEST(X509Parse, MalformedTimeIsRefused)
{
    struct Case {
        unsigned char tag;
        Bytes text;
        int32_t rc;
    };
    // Tag 0x17 is UTCTime and 0x18 GeneralizedTime. The last text needs its length of 14 spelled
    // out to keep the trailing zero byte; it is refused with another code than the badly formed
    // times.
    const Case cases[] = {
        {0x17, ascii("20500101120100Z"), PS_FAILURE},
        {0x17, ascii("500101120100"), PS_FAILURE},
        {0x17, ascii("5001011201Z"), PS_FAILURE},
        {0x18, ascii("20500101120100"), PS_FAILURE},
        {0x17, ascii(std::string("500101120100Z\0", 14)), PS_PARSE_FAIL},
    };
    for (const Case &c : cases) {
        Tlv leaf = vktest::parse_der(pki().der("leaf"));
        // The whole element is replaced, so tag and text can disagree. The leaf is not signed
        // again because nothing after the parse is looked at.
        tbsField(leaf, 4).kids[0] = vktest::primitive(c.tag, c.text);
        Chain parsed(vktest::encode(leaf));
        EXPECT_EQ(parsed.rc, c.rc) << text(c.text.data(), c.text.size());
    }
}

TEST(X509Parse, UniqueIdentifiersMayLeaveBitsUnused)
{
    // Both identifiers of 11 bits: one byte and three bits of the next, five unused.
    const Bytes der = altered_leaf([](Tlv &tbs) {
        // The identifiers belong between the public key, element 6, and the extensions. The first
        // content byte of a BIT STRING counts the unused bits: 16 bits less 5 leave 11.
        tbs.kids.insert(tbs.kids.begin() + 7, {vktest::primitive(0x81, {0x05, 0xA5, 0x20}),
                                               vktest::primitive(0x82, {0x05, 0x5A, 0x20})});
    });
    Chain leaf(der);
    ASSERT_EQ(leaf.rc, static_cast<int32_t>(der.size()));
    // The record drops the count byte and keeps both data bytes, the partly used one included.
    EXPECT_EQ(Bytes(leaf.cert->uniqueUserId, leaf.cert->uniqueUserId + leaf.cert->uniqueUserIdLen),
              (Bytes{0xA5, 0x20}));
    EXPECT_EQ(Bytes(leaf.cert->uniqueSubjectId, leaf.cert->uniqueSubjectId + leaf.cert->uniqueSubjectIdLen),
              (Bytes{0x5A, 0x20}));
    EXPECT_EQ(leaf.cert->extensions.sk.len, 20u) << "the extensions after them are read";
    EXPECT_EQ(authenticate_by_inter(leaf.cert), PS_SUCCESS);
    EXPECT_EQ(leaf.cert->authStatus, 1);

    // Not a BIT STRING: more than seven unused bits, or unused bits of no byte.
    for (const Bytes &bad : {Bytes{0x08, 0x20}, Bytes{0x05}, Bytes{}}) {
        // The three values have a count of 8, a count of 5 with no byte behind it, and not even a
        // count.
        Tlv malformed = vktest::parse_der(pki().der("leaf"));
        malformed.kids[0].kids.insert(malformed.kids[0].kids.begin() + 7, vktest::primitive(0x82, bad));
        Chain refused(vktest::encode(malformed));
        EXPECT_EQ(refused.rc, PS_PARSE_FAIL) << vktest::hex(bad.data(), bad.size());
    }
}

TEST(X509Parse, AttributesNotKeptAreNotTypeChecked)
{
    // x500UniqueIdentifier (2.5.4.45) is a BIT STRING.
    const Tlv unique_id = vktest::constructed(
        0x31, {vktest::constructed(0x30, {vktest::primitive(0x06, {0x55, 0x04, 0x2D}),
                                          vktest::primitive(0x03, {0x00, 0x61, 0x62, 0x63})})});
    // The extra attribute is added as an RDN of its own at the end of the subject, so the name
    // before it must still be read.
    const Bytes der = altered_leaf([&](Tlv &tbs) { tbs.kids[5].kids.push_back(unique_id); });
    Chain leaf(der);
    ASSERT_EQ(leaf.rc, static_cast<int32_t>(der.size()));
    EXPECT_STREQ(leaf.cert->subject.commonName, "leaf.example.com");
    EXPECT_EQ(authenticate_by_inter(leaf.cert), PS_SUCCESS);
    EXPECT_EQ(leaf.cert->authStatus, 1);

    // A kept attribute must still be a string the record can hold.
    Tlv bits_as_name = vktest::parse_der(pki().der("leaf"));
    Tlv &cn = tbsField(bits_as_name, 5).kids[0].kids[0];
    ASSERT_EQ(cn.kids[0].value, (Bytes{0x55, 0x04, 0x03}));
    // The type remains commonName and just its value becomes a BIT STRING, which the parser
    // reports as unsupported and not as malformed.
    cn.kids[1] = vktest::primitive(0x03, {0x00, 0x61});
    Chain refused(vktest::encode(bits_as_name));
    EXPECT_EQ(refused.rc, PS_UNSUPPORTED_FAIL);
}

TEST(X509Extensions, MakerFieldsAreBounded)
{
    // One record serves all the calls, so a later value of the same kind replaces the earlier one,
    // and it is freed once at the end.
    psX509Extensions_t ext{};
    const Bytes text255(255, 'a'), text256(256, 'a'), data257(257, 0x01);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_TEXT, false, text255.data(), 255, &ext), PS_SUCCESS);
    // Text is stored with a terminating zero that counts in the length: 255 characters fill 256
    // bytes, and 256 characters are one too many.
    EXPECT_EQ(ext.vendorTextLen, 256);
    EXPECT_EQ(ext.vendorText[255], 0);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_TEXT, false, text256.data(), 256, &ext),
              PS_PARSE_FAIL);
    // Binary data gets no terminator, so here all 256 bytes may be content and 257 is the first
    // refused length.
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_DATA, false, text256.data(), 256, &ext), PS_SUCCESS);
    EXPECT_EQ(ext.vendorDataLen, 256);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_DATA, false, data257.data(), 257, &ext),
              PS_PARSE_FAIL);
    // The number must be exactly four bytes, read with the most significant first.
    const Bytes number{0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_NUMBER, false, number.data(), 4, &ext), PS_SUCCESS);
    EXPECT_EQ(ext.vendorNumber, 0x01020304u);
    EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_VENDOR_NUMBER, false, number.data(), 3, &ext),
              PS_PARSE_FAIL);
    x509FreeExtensions(&ext);
}

TEST(X509Extensions, OtherNameOidIsBounded)
{
    // Builds a SEQUENCE of names with one otherName, tagged [0]: an OID of the wanted length, then
    // the value in a [0] wrapper of its own.
    auto otherName = [](size_t oidLen) {
        const Tlv value = vktest::constructed(0xA0, {vktest::primitive(0x0C, {'x'})});
        const Tlv name = vktest::constructed(0xA0, {vktest::primitive(0x06, Bytes(oidLen, 0x2a)), value});
        return vktest::encode(vktest::constructed(0x30, {name}));
    };
    // 32 bytes is the longest OID accepted, so 33 tests the first length beyond it.
    for (const auto &[oidLen, expected] : {std::pair{32u, PS_SUCCESS}, {33u, PS_PARSE_FAIL}}) {
        psX509Extensions_t ext{};
        const Bytes der = otherName(oidLen);
        EXPECT_EQ(parseExtensionValue(nullptr, PS_EXT_SUBJECT_ALT_NAME, false, der.data(),
                                      static_cast<uint32_t>(der.size()), &ext),
                  expected);
        if (expected == PS_SUCCESS) {
            EXPECT_EQ(ext.san->oidLen, 32u);
            // The stored data is the content of the inner string, without the headers around it.
            EXPECT_EQ(text(ext.san->data, ext.san->dataLen), "x");
        }
        // Freed after a refusal as well, since the parser may have stored part of the value by
        // then.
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
    // The empty SEQUENCE is valid because both fields are optional. For key usage the first
    // content byte counts unused bits: 07 80 80 holds nine bits and passes, 00 80 80 claims
    // sixteen and is refused, and 01 00 carries no bits at all.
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
        // A new record for each case, so that nothing left by an earlier one can affect the
        // result.
        psX509Extensions_t ext{};
        EXPECT_EQ(parseExtensionValue(nullptr, c.id, false, c.value.data(),
                                      static_cast<uint32_t>(c.value.size()), &ext),
                  c.rc)
            << c.id << " " << vktest::hex(c.value.data(), c.value.size());
        x509FreeExtensions(&ext);
    }
    psX509Extensions_t ext{};
    const Bytes ca{0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x03};
    // The table above already checked the result codes of these bytes; here the decoded fields
    // matter.
    parseExtensionValue(nullptr, PS_EXT_BASIC_CONSTRAINTS, false, ca.data(), 8, &ext);
    EXPECT_NE(ext.bc.cA, 0);
    EXPECT_EQ(ext.bc.pathLenConstraint, 3);
    const Bytes decipher{0x03, 0x03, 0x07, 0x80, 0x80};
    parseExtensionValue(nullptr, PS_EXT_KEY_USAGE, false, decipher.data(), 5, &ext);
    // The first bit, 0x80 of the first byte, is digitalSignature, and the ninth, 0x80 of the
    // second byte, is decipherOnly.
    EXPECT_EQ(ext.keyUsage, PS_KEY_USAGE_DECIPHER_ONLY | PS_KEY_USAGE_DIGITAL_SIGNATURE);
}

}  // namespace
