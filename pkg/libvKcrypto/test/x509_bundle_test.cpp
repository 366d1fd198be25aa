// Every certificate of the system's CA bundle, parsed and compared field by
// field with what `openssl x509 -text` prints for it, then authenticated
// against itself.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>

#include "crypto/keyformat/x509_date.h"
#include "x509_pki.h"

namespace {

using vktest::Bytes;
using vktest::Chain;

// Walks a directory tree of .crt files and holds the parser against openssl as an independent
// reader. openssl turns a file into DER, which Chain parses, and into text, which readText
// condenses into a Printed. The test compares the two records and then asks expectedSelfCheck,
// working from the Printed alone, what authenticating the certificate without a separate issuer
// should return. Files listed in kRefused take a shorter path and must fail to parse.
const char kBundle[] = "/usr/share/ca-certificates";

// Certificates the parser refuses on purpose, with the reason.
const std::map<std::string, std::string> kRefused = {
    // keyUsage encoded as BIT STRING 07 06 00: nine bits, the last one zero,
    // which is not DER; the reader takes the two DER forms only.
    {"Trustwave_Global_ECC_P256_Certification_Authority.crt", "keyUsage not in DER"},
    {"Trustwave_Global_ECC_P384_Certification_Authority.crt", "keyUsage not in DER"},
};

void collect(const std::string &dir, std::vector<std::string> *out)
{
    // A directory that cannot be opened adds nothing and raises no error here; the caller's check
    // on the number of files catches an empty result.
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        if (e->d_type == DT_DIR)
            collect(path, out);
        else if (name.size() > 4 && name.substr(name.size() - 4) == ".crt")
            out->push_back(path);
    }
    closedir(d);
    std::sort(out->begin(), out->end());
}

std::string trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    // For "  ab " b is 2 and e is 3, giving a length of 2. A string of spaces alone has no b and
    // becomes empty.
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

Bytes colonHex(const std::string &s)
{
    // The colons go first because unhex reads strict pairs of digits: "01:AB" becomes "01AB", then
    // the bytes 01 and AB.
    std::string digits;
    for (char c : trim(s)) {
        if (c != ':')
            digits += c;
    }
    return vktest::unhex(digits);
}

// What the text form says about one certificate.
struct Printed {
    std::string sigAlgorithm;
    std::map<std::string, std::string> subject, issuer;  // the last value of each attribute
    Bytes serial;
    psX509Date notBefore{}, notAfter{};
    int keyBits = 0;
    std::string exponent, curve;
    bool ca = false;
    // -1 means that no path length was printed, apart from 0, which is a real limit.
    int pathLen = -1;
    bool hasKeyUsage = false;
    std::string keyUsage;
    Bytes ski, aki;
};

psX509Date printedDate(const std::string &s)  // "Dec 20 09:37:33 2018 GMT"
{
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::istringstream in(s);
    std::string mon, time, gmt;
    int day = 0, year = 0;
    in >> mon >> day >> time >> year >> gmt;
    // Dec is found at offset 33, and 33 / 3 + 1 gives month 12. The time of day is read only to
    // get past it, as dates are compared by day.
    return {year, static_cast<int32_t>(std::string(months).find(mon) / 3 + 1), day};
}

// Goes through the lines once, recognising headings by their prefix. name points at the map being
// filled while inside a Subject or Issuer block and is null elsewhere. The signature algorithm is
// printed twice, so the first one is kept.
Printed readText(const std::string &textForm)
{
    Printed p;
    std::istringstream in(textForm);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::map<std::string, std::string> *name = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = trim(lines[i]);
        // Long serials, key usage and key identifiers are printed on the line after their heading.
        // An authority key identifier whose next line holds a DirName or a serial leaves aki
        // empty.
        const std::string next = i + 1 < lines.size() ? trim(lines[i + 1]) : "";
        // Splits at the first " = ", so a value containing the same characters stays whole; a
        // repeated attribute overwrites the earlier value.
        if (name != nullptr && t.find(" = ") != std::string::npos) {
            (*name)[trim(t.substr(0, t.find(" = ")))] = t.substr(t.find(" = ") + 3);
            continue;
        }
        name = nullptr;
        if (t == "Subject:")
            name = &p.subject;
        else if (t == "Issuer:")
            name = &p.issuer;
        else if (t.rfind("Serial Number:", 0) == 0) {
            const size_t hex = t.find("(0x");
            if (hex != std::string::npos) {
                std::string digits = t.substr(hex + 3, t.find(')') - hex - 3);
                // unhex drops a lone last digit, so an odd count gets a leading zero: (0x1) gives
                // "1", then "01", one byte.
                p.serial = vktest::unhex(digits.size() % 2 ? "0" + digits : digits);
            } else {
                p.serial = colonHex(next);
            }
        } else if (t.rfind("Signature Algorithm:", 0) == 0 && p.sigAlgorithm.empty())
            p.sigAlgorithm = trim(t.substr(20));
        else if (t.rfind("Not Before:", 0) == 0)
            p.notBefore = printedDate(t.substr(11));
        else if (t.rfind("Not After :", 0) == 0)
            p.notAfter = printedDate(t.substr(11));
        else if (t.rfind("Public-Key: (", 0) == 0)
            p.keyBits = std::stoi(t.substr(13));
        else if (t.rfind("Exponent: ", 0) == 0)
            p.exponent = t.substr(10, t.find(' ', 10) - 10);
        else if (t.rfind("ASN1 OID: ", 0) == 0)
            p.curve = t.substr(10);
        else if (t.rfind("CA:TRUE", 0) == 0) {
            p.ca = true;
            if (t.find("pathlen:") != std::string::npos)
                p.pathLen = std::stoi(t.substr(t.find("pathlen:") + 8));
        } else if (t.rfind("X509v3 Key Usage:", 0) == 0) {
            p.hasKeyUsage = true;
            p.keyUsage = next;
        } else if (t.rfind("X509v3 Subject Key Identifier:", 0) == 0)
            p.ski = colonHex(next);
        else if (t.rfind("X509v3 Authority Key Identifier:", 0) == 0 &&
                 next.find("DirName") == std::string::npos && next.find("serial:") == std::string::npos)
            p.aki = colonHex(next.rfind("keyid:", 0) == 0 ? next.substr(6) : next);
    }
    return p;
}

int32_t algorithmSum(const std::string &name)
{
    static const std::map<std::string, int32_t> sums = {
        {"sha1WithRSAEncryption", 649},   {"sha256WithRSAEncryption", 655}, {"sha384WithRSAEncryption", 656},
        {"sha512WithRSAEncryption", 657}, {"ecdsa-with-SHA256", 524},       {"ecdsa-with-SHA384", 525},
        {"ecdsa-with-SHA512", 526}};
    const auto it = sums.find(name);
    return it == sums.end() ? -1 : it->second;
}

uint32_t keyUsageBits(const std::string &text)
{
    static const std::pair<const char *, uint32_t> names[] = {
        {"Digital Signature", PS_KEY_USAGE_DIGITAL_SIGNATURE},
        {"Non Repudiation", PS_KEY_USAGE_NON_REPUDIATION},
        {"Key Encipherment", PS_KEY_USAGE_KEY_ENCIPHERMENT},
        {"Data Encipherment", PS_KEY_USAGE_DATA_ENCIPHERMENT},
        {"Key Agreement", PS_KEY_USAGE_KEY_AGREEMENT},
        {"Certificate Sign", PS_KEY_USAGE_KEY_CERT_SIGN},
        {"CRL Sign", PS_KEY_USAGE_CRL_SIGN},
        {"Encipher Only", PS_KEY_USAGE_ENCIPHER_ONLY},
        {"Decipher Only", PS_KEY_USAGE_DECIPHER_ONLY}};
    uint32_t bits = 0;
    // A plain substring search is enough because no name in the table occurs inside another:
    // "Certificate Sign, CRL Sign" yields exactly those two bits.
    for (const auto &[n, bit] : names) {
        if (text.find(n) != std::string::npos)
            bits |= bit;
    }
    return bits;
}

// Tells which values can be compared byte for byte with the UTF-8 text from openssl. Other types,
// such as 30 for BMPString, get just the presence check in expectName.
bool isTextType(int16_t type)
{
    return type == 12 || type == 19 || type == 22;
}

void expectName(const psDnAttributes_t &dn, const std::map<std::string, std::string> &printed,
                const std::string &where)
{
    const std::pair<const char *, std::pair<const char *, int16_t>> fields[] = {
        {"commonName", {dn.commonName, dn.commonNameType}},
        {"countryName", {dn.country, dn.countryType}},
        {"organizationName", {dn.organization, dn.organizationType}},
        {"organizationalUnitName", {dn.orgUnit, dn.orgUnitType}},
        {"localityName", {dn.locality, dn.localityType}},
        {"stateOrProvinceName", {dn.state, dn.stateType}},
        {"serialNumber", {dn.serialNumber, dn.serialNumberType}},
        {"title", {dn.title, dn.titleType}}};
    for (const auto &[attr, value] : fields) {
        const auto it = printed.find(attr);
        EXPECT_EQ(value.first != nullptr, it != printed.end()) << where << " " << attr;
        if (value.first != nullptr && it != printed.end() && isTextType(value.second)) {
            EXPECT_EQ(std::string(value.first), it->second) << where << " " << attr;
        }
    }
}

// The outcome of authenticating a root against itself, by the rules the
// library keeps: SHA-1 and short RSA keys are refused, an issuer needs
// keyCertSign (or, certified before April 2002, no key usage at all).
int32_t expectedSelfCheck(const Printed &p)
{
    // The order of the tests decides the answer when a root breaks more than one rule: the first
    // broken rule gives the code.
    if (!p.ca)
        return PS_CERT_AUTH_FAIL_BC;
    const int32_t sum = algorithmSum(p.sigAlgorithm);
    // An empty curve limits the length rule to RSA; a 256-bit elliptic curve key would otherwise
    // fall under 2048.
    if (sum == 649 || (p.curve.empty() && p.keyBits < 2048))
        return PS_UNSUPPORTED_FAIL;
    // Without key usage the last accepted start is 31 March 2002; a root valid from 1 April 2002
    // is refused.
    const bool mayCertify = p.hasKeyUsage ? (keyUsageBits(p.keyUsage) & PS_KEY_USAGE_KEY_CERT_SIGN) != 0
                                          : x509CompareDates(p.notBefore, {2002, 3, 31}) <= 0;
    if (!mayCertify)
        return PS_CERT_AUTH_FAIL_EXTENSION;
    // An absent authority key identifier passes here; the test expects it as a mark in authStatus
    // instead.
    if (!p.aki.empty() && p.aki != p.ski)
        return PS_CERT_AUTH_FAIL_AUTHKEY;
    return PS_SUCCESS;
}

TEST(X509Bundle, EveryCertificateMatchesTheTextForm)
{
    std::vector<std::string> files;
    collect(kBundle, &files);
    ASSERT_GT(files.size(), 100u) << "the CA bundle is missing";
    vktest::ScratchDir dir;
    psX509Date today{};
    ASSERT_EQ(x509Today(&today), PS_SUCCESS);
    int authenticated = 0;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string der = dir.file("cert.der");
        vktest::run("openssl x509 -in '" + file + "' -outform DER -out " + der);
        // multiline puts each attribute on its own " = " line, as readText needs; -esc_msb with
        // utf8 leaves non-ASCII letters as raw UTF-8 to match the parsed strings.
        const Printed p = readText(
            vktest::run("openssl x509 -in '" + file + "' -noout -text -nameopt multiline,-esc_msb,utf8"));
        const Bytes bytes = vktest::read_file(der);
        Chain chain(bytes, PS_X509_KEEP_DER);
        if (kRefused.count(file.substr(file.rfind('/') + 1)) != 0) {
            EXPECT_EQ(chain.rc, PS_PARSE_FAIL);
            continue;
        }
        ASSERT_EQ(chain.rc, static_cast<int32_t>(bytes.size()));
        const psX509Cert_t &c = *chain.cert;

        EXPECT_EQ(c.version, 2);
        Bytes serial(c.serialNumber, c.serialNumber + c.serialNumberLen);
        // DER puts a zero byte before a serial whose top bit is set, and the text leaves it out:
        // 00 A5 becomes A5. One byte always stays, so a serial of zero is not emptied.
        while (serial.size() > 1 && serial[0] == 0)
            serial.erase(serial.begin());
        EXPECT_EQ(serial, p.serial);
        EXPECT_EQ(c.sigAlgorithm, algorithmSum(p.sigAlgorithm)) << p.sigAlgorithm;
        psX509Date notBefore{}, notAfter{};
        ASSERT_EQ(x509ParseDate(c.notBeforeTimeType, c.notBefore, &notBefore), PS_SUCCESS);
        ASSERT_EQ(x509ParseDate(c.notAfterTimeType, c.notAfter, &notAfter), PS_SUCCESS);
        EXPECT_EQ(x509CompareDates(notBefore, p.notBefore), 0);
        EXPECT_EQ(x509CompareDates(notAfter, p.notAfter), 0);
        // Both ends of the validity count as valid days, matching the flag set while parsing.
        const bool current =
            x509CompareDates(today, notBefore) >= 0 && x509CompareDates(today, notAfter) <= 0;
        EXPECT_EQ((c.authFailFlags & PS_X509_FAIL_DATE) == 0, current);
        expectName(c.subject, p.subject, "subject");
        expectName(c.issuer, p.issuer, "issuer");

        if (p.curve.empty()) {
            EXPECT_EQ(c.pubKeyAlgorithm, 645);
            // Key size is in bytes for RSA, 2048 bits giving 256; an elliptic curve key counts two
            // coordinates, 384 bits giving 96.
            EXPECT_EQ(c.publicKey.keysize, static_cast<uint32_t>((p.keyBits + 7) / 8));
            EXPECT_EQ(pstm_bit_length(&c.publicKey.key->rsa.N), p.keyBits);
            EXPECT_EQ(std::to_string(c.publicKey.key->rsa.e.dp[0]), p.exponent);
        } else {
            EXPECT_EQ(c.pubKeyAlgorithm, 518);
            EXPECT_EQ(static_cast<int32_t>(c.publicKey.keysize), 2 * ((p.keyBits + 7) / 8)) << p.curve;
        }
        EXPECT_EQ(c.extensions.bc.cA != 0, p.ca);
        if (p.ca) {
            EXPECT_EQ(c.extensions.bc.pathLenConstraint, p.pathLen);
        }
        EXPECT_EQ(c.extensions.keyUsage, p.hasKeyUsage ? keyUsageBits(p.keyUsage) : 0u);
        EXPECT_EQ(Bytes(c.extensions.sk.id, c.extensions.sk.id + c.extensions.sk.len), p.ski);
        EXPECT_EQ(Bytes(c.extensions.ak.keyId, c.extensions.ak.keyId + c.extensions.ak.keyLen), p.aki);

        psX509Cert_t *found = nullptr;
        const int32_t rc = psX509AuthenticateCert(nullptr, chain.cert, nullptr, &found, nullptr, nullptr);
        const int32_t expected = expectedSelfCheck(p);
        EXPECT_EQ(rc, expected);
        if (rc == PS_SUCCESS) {
            // A root naming no authority key identifier under its own subject
            // key identifier is only marked (-39), as is one out of date (-37).
            const bool unnamed = p.aki.empty() && !p.ski.empty();
            // The missing identifier takes precedence: a root that is both unnamed and out of date
            // is expected as -39.
            EXPECT_EQ(c.authStatus, unnamed    ? PS_CERT_AUTH_FAIL_AUTHKEY
                                    : !current ? PS_CERT_AUTH_FAIL_EXTENSION
                                               : 1);
            EXPECT_EQ(found, chain.cert);
            ++authenticated;
        }
    }
    // Agreement on refusals alone would satisfy the loop; this demands that a real number of roots
    // passes.
    EXPECT_GT(authenticated, 90);
}

}  // namespace
