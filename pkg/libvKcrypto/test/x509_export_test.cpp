// Exporting certificate records as signed DER, checked by the openssl
// command line and by parsing them back.
#include <gtest/gtest.h>

#include <cstring>

#include "rsa_test_key.h"
#include "switchable_monitor.h"
#include "vkcrypto/pkcs.h"
#include "x509_pki.h"

namespace {

using vktest::Bytes;
using vktest::Chain;
using vktest::pki;

// A private key file as a parsed key.
void loadKey(const std::string &pemFile, vktest::PubKey *out)
{
    // The key reader is given unencrypted PKCS#8 in DER, so openssl converts the PEM first, next
    // to the original file. A failed ASSERT ends just this helper, not the calling test.
    const std::string der = pemFile + ".p8";
    vktest::run("openssl pkcs8 -topk8 -nocrypt -in " + pemFile + " -outform DER -out " + der);
    const Bytes bytes = vktest::read_file(der);
    ASSERT_EQ(
        pkcs8ParsePrivKey(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, &out->key),
        PS_SUCCESS);
}

// Runs openssl as a judge independent of the library and returns its output, which contains ": OK"
// on success. caFiles holds the option with its path, as in -CAfile followed by a file.
// -partial_chain lets an intermediate serve as the trust anchor. The files exported.der and
// exported.pem are overwritten by the next call, and RecordFilledByHand reads the DER again
// afterwards.
std::string verify(const Bytes &der, const std::string &caFiles)
{
    const vktest::ScratchDir &d = pki().dir();
    vktest::write_file(d.file("exported.der"), der);
    vktest::run("openssl x509 -inform DER -in " + d.file("exported.der") + " -out " + d.file("exported.pem"));
    return vktest::run("openssl verify -partial_chain " + caFiles + " " + d.file("exported.pem"));
}

class X509Export : public testing::Test {
protected:
    vktest::SwitchableMonitor monitor;
};

TEST_F(X509Export, ReExportedLeafVerifies)
{
    // PS_X509_KEEP_DN keeps the encoded names in dnenc, which the exporter copies for the issuer.
    Chain leaf(pki().der("leaf"), PS_X509_KEEP_DN);
    ASSERT_GT(leaf.rc, 0);
    vktest::PubKey key;
    // The issuer's key, not the leaf's: the exported issuer name is still that of inter, and the
    // signature has to match it.
    loadKey(pki().keyFile("inter"), &key);
    Bytes out(2048);
    const int32_t len = psX509ExportCertBinary(nullptr, leaf.cert, key.key, out.data(), 2048);
    ASSERT_GT(len, 0);
    out.resize(static_cast<size_t>(len));
    EXPECT_NE(verify(out, "-CAfile " + pki().pem("inter")).find(": OK"), std::string::npos);

    Chain back(out, PS_X509_KEEP_DN);
    ASSERT_EQ(back.rc, len);
    EXPECT_EQ(Bytes(back.cert->issuer.dnenc, back.cert->issuer.dnenc + back.cert->issuer.dnencLen),
              Bytes(leaf.cert->issuer.dnenc, leaf.cert->issuer.dnenc + leaf.cert->issuer.dnencLen))
        << "the issuer name is written as it was read";
    EXPECT_STREQ(back.cert->subject.commonName, "leaf.example.com");
    EXPECT_EQ(back.cert->extensions.keyUsage, leaf.cert->extensions.keyUsage);
    // Equality, not a bit test: key usage has to be the one extension marked critical.
    EXPECT_EQ(back.cert->extensions.critFlags, 1u << PS_EXT_KEY_USAGE);
    EXPECT_EQ(back.cert->extensions.sk.len, 20u);
    Chain inter(pki().der("inter"));
    psX509Cert_t *found = nullptr;
    EXPECT_EQ(psX509AuthenticateCert(nullptr, back.cert, inter.cert, &found, nullptr, nullptr), PS_SUCCESS);
    EXPECT_EQ(back.cert->authStatus, 1);
}

TEST_F(X509Export, RecordFilledByHand)
{
    vktest::PubKey signer;
    loadKey(pki().keyFile("root"), &signer);
    Chain root(pki().der("root"), PS_X509_KEEP_DN);
    Chain subjectKey(pki().der("leaf"));  // lends its public key

    // Fields not filled below stay zero or null. The record points into local arrays and into root
    // and subjectKey, so those must outlive the exports.
    psX509Cert_t cert{};
    cert.version = 2;
    unsigned char serial[] = {0x12, 0x34};
    cert.serialNumber = serial;
    cert.serialNumberLen = 2;
    cert.issuer.dnenc = root.cert->subject.dnenc;  // the issuer's subject as it was read
    cert.issuer.dnencLen = root.cert->subject.dnencLen;
    // The subject attribute by attribute; a BMPString keeps its zero bytes.
    char subjectCn[] = "QUARNELSYS\0", country[] = "CN\0", unit[] = "\0U\0n\0i\0t\0\0";
    cert.subject.commonName = subjectCn;
    cert.subject.commonNameType = 19;
    cert.subject.country = country;
    cert.subject.countryType = 19;
    cert.subject.orgUnit = unit;
    cert.subject.orgUnitType = 30;
    // Four two-byte characters make 8 bytes, and the two zero bytes that follow are counted as
    // well. The lengths of the other two attributes stay 0.
    cert.subject.orgUnitLen = 8 + 2;
    char notBefore[] = "20100101000000Z", notAfter[] = "20500101000000Z";
    cert.notBefore = notBefore;
    cert.notAfter = notAfter;
    // In certificates UTCTime reaches no further than 2049, so 2050 needs the longer form with a
    // four-digit year.
    cert.notBeforeTimeType = cert.notAfterTimeType = PS_X509_GENERALIZED_TIME;
    cert.publicKey = subjectKey.cert->publicKey;
    cert.pubKeyAlgorithm = 645;
    cert.certAlgorithm = cert.sigAlgorithm = 655;
    unsigned char ski[20];
    std::memset(ski, 0x5A, sizeof ski);
    cert.extensions.sk = {sizeof ski, ski};
    // The authority key identifier has to equal root's subject key identifier, or the
    // authentication below fails.
    cert.extensions.ak.keyId = root.cert->extensions.sk.id;
    cert.extensions.ak.keyLen = root.cert->extensions.sk.len;
    cert.extensions.keyUsage = PS_KEY_USAGE_DIGITAL_SIGNATURE;

    Bytes out(2048, 0xEE);
    const int32_t len = psX509ExportCertBinary(nullptr, &cert, signer.key, out.data(), 2048);
    ASSERT_GT(len, 0);
    Bytes der(out.begin(), out.begin() + len);
    EXPECT_NE(verify(der, "-CAfile " + pki().pem("root")).find(": OK"), std::string::npos);
    Chain back(der);
    ASSERT_EQ(back.rc, len);
    EXPECT_STREQ(back.cert->subject.commonName, "QUARNELSYS");
    EXPECT_EQ(back.cert->subject.commonNameType, 19);
    EXPECT_EQ(back.cert->subject.orgUnitLen, 10);
    EXPECT_EQ(std::memcmp(back.cert->subject.orgUnit, unit, 10), 0);
    const std::string printed =
        vktest::run("openssl x509 -inform DER -in " + pki().dir().file("exported.der") +
                    " -noout -subject -nameopt RFC2253");
    // RFC2253 prints names last part first, so the encoded order is C, OU, CN.
    EXPECT_NE(printed.find("CN=QUARNELSYS,OU=Unit,C=CN"), std::string::npos) << printed;
    EXPECT_STREQ(back.cert->notAfter, "20500101000000Z");
    EXPECT_EQ(std::memcmp(back.cert->issuer.hash, root.cert->subject.hash, 20), 0);
    psX509Cert_t *found = nullptr;
    EXPECT_EQ(psX509AuthenticateCert(nullptr, back.cert, root.cert, &found, nullptr, nullptr), PS_SUCCESS);
    EXPECT_EQ(back.cert->authStatus, 1);

    // Too small an output is an error, and nothing is written.
    Bytes small(static_cast<size_t>(len) - 1, 0xEE);
    EXPECT_EQ(
        psX509ExportCertBinary(nullptr, &cert, signer.key, small.data(), static_cast<uint32_t>(small.size())),
        PS_LIMIT_FAIL);
    EXPECT_EQ(small, Bytes(small.size(), 0xEE));
    // Algorithms the exporter does not sign with.
    for (int32_t alg : {657, 649, 524}) {
        cert.certAlgorithm = cert.sigAlgorithm = alg;
        EXPECT_EQ(psX509ExportCertBinary(nullptr, &cert, signer.key, out.data(), 2048), PS_UNSUPPORTED_FAIL)
            << alg;
    }
    // The two algorithm fields must agree; 656 against 655 is refused.
    cert.certAlgorithm = 656;
    cert.sigAlgorithm = 655;
    EXPECT_EQ(psX509ExportCertBinary(nullptr, &cert, signer.key, out.data(), 2048), PS_UNSUPPORTED_FAIL);
    cert.publicKey = {};  // borrowed from subjectKey
}

TEST_F(X509Export, EcdsaSignedCertificate)
{
    const vktest::ScratchDir &d = pki().dir();
    vktest::run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d.file("ec.key"));
    vktest::run("openssl req -new -x509 -config " + d.file("cfg") + " -key " + d.file("ec.key") +
                " -subj '/CN=EC Root/O=Test' -extensions ca -days 30 -sha256 -out " + d.file("ec.pem"));
    vktest::run("openssl x509 -in " + d.file("ec.pem") + " -outform DER -out " + d.file("ec.der"));
    Chain ecRoot(vktest::read_file(d.file("ec.der")), PS_X509_KEEP_DN);
    ASSERT_GT(ecRoot.rc, 0);
    vktest::PubKey signer;
    loadKey(d.file("ec.key"), &signer);

    Chain leaf(pki().der("leaf"), PS_X509_KEEP_DN);
    ASSERT_GT(leaf.rc, 0);
    psX509Cert_t &cert = *leaf.cert;
    // Lends the issuer name and key identifier of ecRoot to the leaf. Swapping instead of
    // assigning keeps a buffer in one record at a time, so two records never own the same memory.
    std::swap(cert.issuer.dnenc, ecRoot.cert->subject.dnenc);
    std::swap(cert.issuer.dnencLen, ecRoot.cert->subject.dnencLen);
    std::swap(cert.extensions.ak.keyId, ecRoot.cert->extensions.sk.id);
    std::swap(cert.extensions.ak.keyLen, ecRoot.cert->extensions.sk.len);
    // The leaf keeps its RSA public key; the new signature comes from the elliptic curve key.
    cert.certAlgorithm = cert.sigAlgorithm = 524;
    Bytes out(2048);
    const int32_t len = psX509ExportCertBinary(nullptr, &cert, signer.key, out.data(), 2048);
    ASSERT_GT(len, 0);
    out.resize(static_cast<size_t>(len));
    EXPECT_NE(verify(out, "-CAfile " + d.file("ec.pem")).find(": OK"), std::string::npos);
    // Has to come before the authentication, which compares the identifier in back with the one in
    // ecRoot.
    std::swap(cert.extensions.ak.keyId, ecRoot.cert->extensions.sk.id);
    std::swap(cert.extensions.ak.keyLen, ecRoot.cert->extensions.sk.len);
    Chain back(out);
    ASSERT_EQ(back.rc, len);
    psX509Cert_t *found = nullptr;
    EXPECT_EQ(psX509AuthenticateCert(nullptr, back.cert, ecRoot.cert, &found, nullptr, nullptr), PS_SUCCESS);
    EXPECT_EQ(back.cert->authStatus, 1);
    // The names can go back last: the authentication above passes while they are still exchanged.
    std::swap(cert.issuer.dnenc, ecRoot.cert->subject.dnenc);
    std::swap(cert.issuer.dnencLen, ecRoot.cert->subject.dnencLen);
}

}  // namespace
