// Certificates made for the tests with the openssl command line: a root,
// an intermediate and a leaf, and the faulty issuers and leaves the
// authentication must refuse.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "der_edit.h"
#include "openssl_tool.h"
#include "vkcrypto/x509.h"
#include "wycheproof.h"

namespace vktest {

// Each section after dn is an extension profile that the certificate commands select by name with
// -extensions. The dn section has to exist for openssl req, but its name is overridden by -subj.
inline const char kPkiConfig[] = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ca_other_ski]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = 01:02:03:04
[not_ca]
basicConstraints = critical,CA:FALSE
keyUsage = critical,keyCertSign,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_no_cert_sign]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth,codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:leaf.example.com,email:leaf@example.com,IP:10.1.2.3,URI:https://example.com/x
[leaf_no_aki]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = none
[unknown_critical]
basicConstraints = CA:FALSE
1.2.3.4.5.6 = critical,ASN1:UTF8String:hello
[unknown_plain]
basicConstraints = CA:FALSE
1.2.3.4.5.6 = ASN1:UTF8String:hello
[name_constraints_critical]
basicConstraints = critical,CA:TRUE
nameConstraints = critical,permitted;DNS:example.com
[name_constraints_plain]
basicConstraints = critical,CA:TRUE
nameConstraints = permitted;DNS:example.com,permitted;DNS:example.org,excluded;email:bad@example.com
)";

// Makes the certificates once per test program; each is kept as DER.
class Pki {
public:
    // The order matters: the configuration and the keys come first, and an issuer is made before
    // anything it signs, because issue() reads the issuer's certificate file and looks up its key.
    // The four key pairs are shared by all the certificates.
    Pki()
    {
        write_text(dir_.file("cfg"), kPkiConfig);
        key("root");
        key("inter");
        key("leaf");
        key("other");
        selfSigned("root", "/CN=Test Root CA/O=Test", "ca");
        issue("inter", "/CN=Test Intermediate/O=Test", "root", "ca", "-sha256");
        issue("leaf", "/CN=leaf.example.com/O=Test/C=DE", "inter", "leaf", "-sha256");
        // Faulty variants.
        issue("leaf_sha1", "/CN=leaf sha1/O=Test", "inter", "leaf", "-sha1", "leaf");
        // Without an authority key identifier the leaf refers to its issuer by name alone.
        issue("leaf_no_aki", "/CN=leaf without aki/O=Test", "inter", "leaf_no_aki", "-sha256", "leaf");
        // Same name and key as the real intermediate, so the leaf's signature verifies under it,
        // but its key identifier is not the one the leaf points to.
        issue("inter_other_ski", "/CN=Test Intermediate/O=Test", "root", "ca_other_ski", "-sha256", "inter");
        // Carries the intermediate's name with a different key, so the leaf's signature cannot
        // verify under it.
        issue("impostor", "/CN=Test Intermediate/O=Test", "root", "ca", "-sha256", "other");
        // openssl issues only from a CA that may sign certificates, so the
        // leaves of the faulty issuers come from twins with the same name and key.
        issue("not_ca", "/CN=Not a CA/O=Test", "root", "not_ca", "-sha256", "other");
        issue("not_ca_twin", "/CN=Not a CA/O=Test", "root", "ca", "-sha256", "other");
        issue("leaf_of_not_ca", "/CN=leaf of not a ca/O=Test", "not_ca_twin", "leaf", "-sha256", "leaf");
        // Built like the pair above, but this issuer is a CA whose key usage lacks keyCertSign.
        issue("no_cert_sign", "/CN=No Cert Sign/O=Test", "root", "ca_no_cert_sign", "-sha256", "other");
        issue("no_cert_sign_twin", "/CN=No Cert Sign/O=Test", "root", "ca", "-sha256", "other");
        issue("leaf_of_no_cert_sign", "/CN=leaf of no cert sign/O=Test", "no_cert_sign_twin", "leaf",
              "-sha256", "leaf");
        issue("unknown_critical", "/CN=unknown critical/O=Test", "inter", "unknown_critical", "-sha256",
              "leaf");
        issue("unknown_plain", "/CN=unknown plain/O=Test", "inter", "unknown_plain", "-sha256", "leaf");
        issue("nc_critical", "/CN=nc critical/O=Test", "root", "name_constraints_critical", "-sha256",
              "other");
        issue("nc_plain", "/CN=nc plain/O=Test", "root", "name_constraints_plain", "-sha256", "other");
    }

    // at() throws for a name that was never made, so a misspelt name fails the test instead of
    // yielding an empty certificate.
    const Bytes &der(const std::string &name) const { return der_.at(name); }
    std::string pem(const std::string &name) const { return dir_.file(name + ".pem"); }
    // Takes the name of a key, not of a certificate: leaf_sha1 for instance uses the key file of
    // leaf. keyOf_ translates between the two.
    std::string keyFile(const std::string &name) const { return dir_.file(name + ".key"); }
    const ScratchDir &dir() const { return dir_; }

    // A certificate whose signed part a test altered, signed again with SHA-256
    // by the key of the named certificate (its issuer's, or its own when
    // self-signed).
    Bytes resign(const Tlv &cert, const std::string &signer) const
    {
        // The counter gives every call its own files, so one result never overwrites another.
        const std::string stem = dir_.file("resigned" + std::to_string(++resigned_));
        // A certificate signature covers the encoded signed part, kids[0], and nothing else.
        write_file(stem + ".tbs", encode(cert.kids[0]));
        run("openssl dgst -sha256 -sign " + keyFile(keyOf_.at(signer)) + " -out " + stem + ".sig " + stem +
            ".tbs");
        Bytes bits{0x00};  // no unused bits
        const Bytes sig = read_file(stem + ".sig");
        bits.insert(bits.end(), sig.begin(), sig.end());
        // Everything but the signature is kept, including the outer algorithm, which therefore has
        // to name SHA-256 with RSA already.
        Tlv out = cert;
        out.kids[2] = primitive(0x03, bits);
        return encode(out);
    }

private:
    void key(const std::string &name)
    {
        run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + keyFile(name));
    }
    void keep(const std::string &name)
    {
        // Needs the PEM file to exist. The DER form is read into memory once, so der() runs no
        // command.
        run("openssl x509 -in " + pem(name) + " -outform DER -out " + dir_.file(name + ".der"));
        der_[name] = read_file(dir_.file(name + ".der"));
    }
    void selfSigned(const std::string &name, const std::string &subject, const std::string &ext)
    {
        // Recorded so that issue() can later find the key when this certificate is the issuer.
        keyOf_[name] = name;
        run("openssl req -new -x509 -config " + dir_.file("cfg") + " -key " + keyFile(name) + " -subj '" +
            subject + "' -extensions " + ext + " -days 3650 -sha256 -set_serial 1 -out " + pem(name));
        keep(name);
    }
    void issue(const std::string &name, const std::string &subject, const std::string &issuer,
               const std::string &ext, const std::string &digest, const std::string &keyName = "")
    {
        // An empty keyName means that a key with the certificate's own name was made before.
        keyOf_[name] = keyName.empty() ? name : keyName;
        const std::string k = keyFile(keyOf_[name]);
        const std::string csr = dir_.file(name + ".csr");
        // The request carries the subject and the public key; the extensions are added in the
        // signing step below.
        run("openssl req -new -config " + dir_.file("cfg") + " -key " + k + " -subj '" + subject + "' -out " +
            csr);
        // The serial is incremented before use, so the first issued certificate gets 101, clear of
        // the root's 1.
        run("openssl x509 -req -in " + csr + " -CA " + pem(issuer) + " -CAkey " + keyFile(keyOf_.at(issuer)) +
            " -set_serial " + std::to_string(++serial_) + " -days 3650 " + digest + " -extfile " +
            dir_.file("cfg") + " -extensions " + ext + " -out " + pem(name));
        keep(name);
    }

    ScratchDir dir_;
    std::map<std::string, Bytes> der_;
    std::map<std::string, std::string> keyOf_;  // the key file each certificate was made with
    int serial_ = 100;
    // Mutable because pki() hands out a const object and resign() must still count.
    mutable int resigned_ = 0;
};

// A parsed chain released at the end of the scope.
struct Chain {
    psX509Cert_t *cert = nullptr;
    // Bytes parsed on success, a negative code on failure.
    int32_t rc = 0;
    explicit Chain(const Bytes &der, int32_t flags = 0)
    {
        // A failed parse may also set cert, which is why the constructor keeps the pointer
        // whatever the result.
        rc = psX509ParseCert(nullptr, der.data(), static_cast<uint32_t>(der.size()), &cert, flags);
    }
    // Not copyable, as two copies would free the same chain.
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;
    ~Chain() { psX509FreeCert(cert); }
};

inline Bytes join(std::initializer_list<const Bytes *> parts)
{
    Bytes out;
    // The parts follow each other without a separator, the form in which the parser reads a chain.
    for (const Bytes *p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

// The test program's PKI, made once on first use.
inline const Pki &pki()
{
    // A local static is built on the first call, even with several threads, so the cost of making
    // the keys falls on the first test that needs them.
    static const Pki made;
    return made;
}

}  // namespace vktest
