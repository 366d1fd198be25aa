// Authentication of certificate chains made for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "switchable_monitor.h"
#include "x509_pki.h"

namespace {

using vktest::Bytes;
using vktest::Chain;
using vktest::pki;

// Parses DER certificates made by pki() into Chain records, passes them to psX509AuthenticateCert
// and compares the returned code with what the call leaves in the subject's authStatus and
// authFailFlags. The two can disagree, since some findings mark the certificate while the call
// still succeeds. The date flag is set while parsing, so a test that moves the clock has to
// construct its ClockAt before its Chain. fixedNow carries the chosen time from ClockAt to
// fixedClock.
int64_t fixedNow = 0;
int64_t fixedClock()
{
    return fixedNow;
}

// Sets the calendar clock for the scope of a test.
struct ClockAt {
    explicit ClockAt(int64_t seconds)
    {
        fixedNow = seconds;
        psX509SetClock(fixedClock);
    }
    // Runs on an early return from a failed ASSERT too, so the fixed time does not leak into later
    // tests.
    ~ClockAt() { psX509SetClock(nullptr); }
};

int32_t authenticate(psX509Cert_t *subject, psX509Cert_t *issuer, psX509Cert_t **found = nullptr)
{
    psX509Cert_t *ignored = nullptr;
    return psX509AuthenticateCert(nullptr, subject, issuer, found ? found : &ignored, nullptr, nullptr);
}

TEST(X509Auth, GoodChainAuthenticatesEveryLink)
{
    // Subject first, then its issuers: parsing links them through next in this order, and rc
    // equals the summed length when the whole input was consumed.
    const Bytes der = vktest::join({&pki().der("leaf"), &pki().der("inter"), &pki().der("root")});
    Chain chain(der);
    ASSERT_EQ(chain.rc, static_cast<int32_t>(der.size()));
    psX509Cert_t *found = nullptr;
    EXPECT_EQ(authenticate(chain.cert, nullptr, &found), PS_SUCCESS);
    int links = 0;
    for (psX509Cert_t *c = chain.cert; c != nullptr; c = c->next, ++links)
        EXPECT_EQ(c->authStatus, 1) << links;
    EXPECT_EQ(links, 3);
    EXPECT_EQ(found, chain.cert->next->next) << "the self-signed root is the last issuer";
    EXPECT_EQ(chain.cert->authFailFlags, 0u);
}

TEST(X509Auth, ExplicitIssuerChecksOnlyTheFirstCertificate)
{
    Chain inter(pki().der("inter"));
    // The second certificate of the subject chain would fail against anything.
    const Bytes subjectDer = vktest::join({&pki().der("leaf"), &pki().der("leaf_sha1")});
    Chain subject(subjectDer);
    ASSERT_GT(subject.rc, 0);
    psX509Cert_t *found = nullptr;
    EXPECT_EQ(authenticate(subject.cert, inter.cert, &found), PS_SUCCESS);
    EXPECT_EQ(found, inter.cert);
    EXPECT_EQ(subject.cert->authStatus, 1);
    EXPECT_EQ(subject.cert->next->authStatus, 0) << "not looked at";
}

// One subject and issuer by their pki() names. The code and the status are listed apart because
// they differ in places: the impostor row returns PS_FAILURE but marks PS_CERT_AUTH_FAIL_SIG, and
// leaf_no_aki succeeds yet is marked PS_CERT_AUTH_FAIL_AUTHKEY.
struct AuthCase {
    const char *subject;
    const char *issuer;
    int32_t rc;      // result of the authentication
    int32_t status;  // the subject's authStatus afterwards
};

TEST(X509Auth, FaultyLinks)
{
    const AuthCase cases[] = {
        {"leaf", "inter", PS_SUCCESS, 1},
        {"leaf", "root", PS_CERT_AUTH_FAIL_DN, PS_CERT_AUTH_FAIL_DN},              // wrong issuer
        {"leaf", "impostor", PS_FAILURE, PS_CERT_AUTH_FAIL_SIG},                   // same name, other key
        {"leaf_of_not_ca", "not_ca", PS_CERT_AUTH_FAIL_BC, PS_CERT_AUTH_FAIL_BC},  // no CA right
        {"leaf_of_no_cert_sign", "no_cert_sign", PS_CERT_AUTH_FAIL_EXTENSION,
         PS_CERT_AUTH_FAIL_EXTENSION},                                       // no keyCertSign
        {"leaf_sha1", "inter", PS_UNSUPPORTED_FAIL, PS_CERT_AUTH_FAIL_SIG},  // SHA-1 refused
        {"leaf", "inter_other_ski", PS_CERT_AUTH_FAIL_AUTHKEY, PS_CERT_AUTH_FAIL_AUTHKEY},
        {"leaf_no_aki", "inter", PS_SUCCESS, PS_CERT_AUTH_FAIL_AUTHKEY},  // soft: no identifier
    };
    for (const AuthCase &c : cases) {
        Chain subject(pki().der(c.subject));
        Chain issuer(pki().der(c.issuer));
        ASSERT_GT(subject.rc, 0) << c.subject;
        ASSERT_GT(issuer.rc, 0) << c.issuer;
        EXPECT_EQ(authenticate(subject.cert, issuer.cert), c.rc) << c.subject << " by " << c.issuer;
        EXPECT_EQ(subject.cert->authStatus, c.status) << c.subject << " by " << c.issuer;
    }
    Chain subject(pki().der("leaf_of_no_cert_sign"));
    Chain issuer(pki().der("no_cert_sign"));
    authenticate(subject.cert, issuer.cert);
    EXPECT_EQ(subject.cert->authFailFlags & PS_X509_FAIL_KEY_USAGE, PS_X509_FAIL_KEY_USAGE);
}

TEST(X509Auth, AlteredSignatureOrContentNeverVerifies)
{
    Chain issuer(pki().der("inter"));
    Bytes badSig = pki().der("leaf");
    // The signature is the last field of a certificate, so ten bytes from the end lies inside it;
    // flipping one bit leaves the lengths valid and the parse succeeds.
    badSig[badSig.size() - 10] ^= 0x01;
    Bytes badContent = pki().der("leaf");
    const size_t at = std::string(badContent.begin(), badContent.end()).find("leaf.example.com");
    ASSERT_NE(at, std::string::npos);
    badContent[at] = 'L';
    for (const Bytes &der : {badSig, badContent}) {
        Chain subject(der);
        ASSERT_GT(subject.rc, 0);
        EXPECT_LT(authenticate(subject.cert, issuer.cert), 0);
        EXPECT_EQ(subject.cert->authStatus, PS_CERT_AUTH_FAIL_SIG);
    }
    Chain subject(badContent);
    // Here the signature itself still opens under the issuer's key and yields the old digest,
    // hence a code of its own.
    EXPECT_EQ(authenticate(subject.cert, issuer.cert), PS_X509_DIGEST_MISMATCH);

    // A signature value above the issuer's modulus is refused like any other
    // signature that does not verify.
    Bytes highSig = pki().der("leaf");
    Chain original(highSig);
    ASSERT_GT(original.rc, 0);
    std::fill_n(highSig.end() - original.cert->signatureLen, 4, 0xFF);
    Chain high(highSig);
    ASSERT_GT(high.rc, 0);
    EXPECT_EQ(authenticate(high.cert, issuer.cert), PS_FAILURE);
    EXPECT_EQ(high.cert->authStatus, PS_CERT_AUTH_FAIL_SIG);
}

TEST(X509Auth, DatesAreCheckedAgainstCalendarTime)
{
    {
        Chain now(pki().der("leaf"));
        EXPECT_EQ(now.cert->authFailFlags & PS_X509_FAIL_DATE, 0u) << "valid today";
    }
    const int64_t today = static_cast<int64_t>(std::time(nullptr));
    const int64_t day = 24 * 3600;
    // Both offsets must stay outside the validity period of the generated leaf: it has to begin
    // less than 400 days ago and end within 11 years.
    for (int64_t when : {today - 400 * day, today + 11 * 365 * day}) {  // not yet valid, expired
        ClockAt clock(when);
        Chain leaf(pki().der("leaf"));
        Chain inter(pki().der("inter"));
        ASSERT_GT(leaf.rc, 0) << "a date failure still parses";
        EXPECT_EQ(leaf.cert->authFailFlags & PS_X509_FAIL_DATE, PS_X509_FAIL_DATE);
        // Success alone does not mean authenticated here: the date failure shows only in
        // authStatus.
        EXPECT_EQ(authenticate(leaf.cert, inter.cert), PS_SUCCESS);
        EXPECT_EQ(leaf.cert->authStatus, PS_CERT_AUTH_FAIL_EXTENSION) << "not authenticated";
    }
}

TEST(X509Auth, LastDayOfValidityStillCounts)
{
    Chain leaf(pki().der("leaf"));
    ASSERT_GT(leaf.rc, 0);
    std::tm end{};
    const std::string notAfter = leaf.cert->notAfter;  // YYMMDDHHMMSSZ
    // tm_year counts from 1900 and tm_mon from 0, so a notAfter starting 3502 becomes year 135 and
    // month 1, February 2035.
    end.tm_year = 100 + std::stoi(notAfter.substr(0, 2));
    end.tm_mon = std::stoi(notAfter.substr(2, 2)) - 1;
    end.tm_mday = std::stoi(notAfter.substr(4, 2));
    end.tm_hour = 23;
    end.tm_min = 59;
    // timegm reads the fields as UTC. 23:59 may lie after the exact expiry time, yet the day still
    // counts; 120 seconds more is 00:01 of the next day, which does not.
    const int64_t lastMinute = static_cast<int64_t>(timegm(&end));
    {
        ClockAt clock(lastMinute);
        Chain again(pki().der("leaf"));
        EXPECT_EQ(again.cert->authFailFlags & PS_X509_FAIL_DATE, 0u);
    }
    ClockAt clock(lastMinute + 120);
    Chain after(pki().der("leaf"));
    EXPECT_EQ(after.cert->authFailFlags & PS_X509_FAIL_DATE, PS_X509_FAIL_DATE);
}

TEST(X509Auth, UnreadableClockFailsTheParse)
{
    // A negative time from the clock makes the parse itself fail, unlike a date out of range,
    // which just sets a flag.
    ClockAt clock(-1);
    Chain leaf(pki().der("leaf"));
    EXPECT_EQ(leaf.rc, PS_FAILURE);
}

TEST(X509Auth, NullSubject)
{
    EXPECT_EQ(authenticate(nullptr, nullptr), PS_ARG_FAIL);
}

}  // namespace
