// The certificate store's rows from "rom/", its lookup, the hash rule, the
// cycle-time certificate and the chain checks of the X.509 utilities.
#include <cstdlib>

#include "cert/cert_generate.h"
#include "cert/cert_rules.h"
#include "cert/restricted_digest.h"
#include "cert/x509_utils.h"
#include "verify_test_support.h"
#include "vkcrypto/pkcs.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace warden_test;

// The length is passed apart from the data so that a test can make the two disagree:
// with_length(signer, 3) gives 03 00 00 00 followed by the whole certificate.
Bytes with_length(const Bytes &der, uint32_t length)
{
    Bytes out(4);
    vkbytes::store_le32(out.data(), length);
    out.insert(out.end(), der.begin(), der.end());
    return out;
}

Bytes sha256(const Bytes &data)
{
    Bytes out(32);
    // In and out: the capacity of the buffer going in, the digest's size coming back.
    uint32_t len = 32;
    EXPECT_EQ(vk_digest(VK_DIGEST_SHA256, data.data(), static_cast<uint32_t>(data.size()), out.data(), &len),
              0);
    return out;
}

// The DER files are joined back to back without separators, in the order given. Chains are listed
// from the signing certificate upwards, as in {"leaf", "inter"}.
Bytes concat(std::initializer_list<const char *> names)
{
    Bytes out;
    for (const char *n : names) {
        const Bytes der = read_file(pki / (std::string(n) + ".der"));
        out.insert(out.end(), der.begin(), der.end());
    }
    return out;
}

// The PKI key's N, e and d as byte strings.
rsa_key_bytes private_key_bytes(const std::string &name)
{
    // The parser is given unencrypted PKCS#8 in DER, so the PEM key is converted first. The result
    // lands in key.der in the working directory, and a second call overwrites it.
    const std::string command = std::string(OPENSSL_COMMAND) + " pkcs8 -topk8 -nocrypt -in " +
                                (pki / (name + "_key.pem")).string() + " -outform DER -out key.der";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const Bytes der = read_file("key.der");
    psPubKey_t *key = nullptr;
    EXPECT_EQ(pkcs8ParsePrivKey(nullptr, der.data(), static_cast<uint32_t>(der.size()), nullptr, &key), 0);
    rsa_key_bytes bytes{};
    // EXPECT does not end the function, so a failed parse has to leave here, before the key is
    // dereferenced. The caller then gets empty byte strings.
    if (key == nullptr)
        return bytes;
    EXPECT_EQ(rsa_public_key_bytes(key->key->rsa, &bytes), 0);
    // The private exponent is exported by hand, since rsa_public_key_bytes covers the public half.
    // Its buffer comes from malloc and belongs to the caller, who releases the whole set with
    // rsa_key_bytes_free.
    const int32_t d_size = pstm_unsigned_bin_size(&key->key->rsa.d);
    bytes.d = {static_cast<uint8_t *>(std::malloc(static_cast<size_t>(d_size))),
               static_cast<uint32_t>(d_size)};
    EXPECT_EQ(pstm_to_unsigned_bin(nullptr, &key->key->rsa.d, bytes.d.bytes), 0);
    // Must stay below the export of d, which still reads from this key.
    psFreePubKey(key);
    return bytes;
}

// Captures standard output alone; a caller that wants error text in the result adds 2>&1 to the
// command. When the pipe cannot be opened the result is an empty string, which then fails the
// caller's comparison.
std::string command_output(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        ::pclose(p);
    }
    return out;
}

class Cert_store_test : public Verify_test {};

// Pins which row each file of the set ends up in. The CA and the cycle-time certificate have
// members of their own outside the rows, and the latter is still empty after loading.
TEST_F(Cert_store_test, RowsOfTheRomSet)
{
    Cert_store *store = get_cert_store();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->loaded);
    EXPECT_EQ(store->ca.kind, CERT_CA);
    EXPECT_EQ(store->ca.der, read_file(pki / "ca.der"));
    EXPECT_EQ(store->cycle_time.kind, CERT_EMPTY);
    const std::pair<uint32_t, const char *> custom[] = {
        {1, "signer"}, {2, "foreign"}, {3, "restricted"}, {4, "tls"}};
    for (const auto &[row, name] : custom) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store->rows[row].kind, CERT_CUSTOM_KEY);
        EXPECT_EQ(store->rows[row].der, read_file(pki / (std::string(name) + ".der")));
        // The stored hash covers the DER bytes alone, so the length word in front of a custom key
        // file is not part of it. Lookups by hash depend on this.
        EXPECT_EQ(Bytes(store->rows[row].hash, store->rows[row].hash + 32), sha256(store->rows[row].der));
    }
    EXPECT_EQ(store->rows[6].kind, CERT_PER_TA);
    EXPECT_EQ(store->rows[6].bound_uuid, agent_ta().uuid);
    // A sample of rows that this set leaves unfilled. A file added to the set may need its row
    // taken out of this list.
    for (uint32_t row : {0u, 5u, 7u, 8u, 9u, 31u})
        EXPECT_EQ(store->rows[row].kind, CERT_EMPTY) << row;
}

TEST_F(Cert_store_test, LookupByHashSearchesTheLookupRowsOnly)
{
    const Cert_store *store = get_cert_store();
    Cert_entry found;
    const Bytes signer = read_file(pki / "signer.der");
    ASSERT_EQ(find_cert_by_hash(store, sha256(signer).data(), 32, &found), 0);
    EXPECT_EQ(found.kind, CERT_CUSTOM_KEY);
    EXPECT_EQ(found.der, signer);
    // The CA is in the store but not in a searched row, so its correct hash finds nothing. A TA
    // therefore cannot name the CA as its signer through this lookup.
    EXPECT_EQ(find_cert_by_hash(store, sha256(read_file(pki / "ca.der")).data(), 32, &found), -1);
    // The bytes match a row, but a length of 31 is refused rather than compared as a prefix.
    EXPECT_EQ(find_cert_by_hash(store, sha256(signer).data(), 31, &found), -1);
    EXPECT_EQ(find_cert_by_hash(store, nullptr, 32, &found), -1);
    EXPECT_EQ(find_cert_by_hash(store, sha256(signer).data(), 32, nullptr), -1);
}

TEST_F(Cert_store_test, CustomKeyFilesWithTheirLengthWord)
{
    const Bytes signer = read_file(pki / "signer.der");
    Bytes padded = signer;  // the parser stops at two zero bytes
    // Fills the certificate up to the largest length accepted, 2048, which makes a file of 2052
    // bytes with the length word.
    padded.resize(custom_key_max, 0);
    struct Case {
        const char *what;
        Bytes file;
        bool loads;
        Bytes kept;
    };
    // The length word is held against a lower bound, the upper bound of 2048 and the bytes that
    // follow it. "length past the file" claims 2048 with just the certificate behind it, and
    // "three bytes" cannot even hold the word. Where a file loads, kept is the content without the
    // word, padding included.
    const Case cases[] = {
        {"length 3", with_length(signer, 3), false, {}},
        {"length 2049", with_length(Bytes(2049, 0), 2049), false, {}},
        {"length 2048 in 2052 bytes", with_length(padded, custom_key_max), true, padded},
        {"length past the file", with_length(signer, custom_key_max), false, {}},
        {"three bytes", Bytes{1, 2, 3}, false, {}},
        {"the certificate's own length", with_length(signer, static_cast<uint32_t>(signer.size())), true,
         signer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rom_.install("key_custom1", c.file);
        Cert_entry entry;
        // A custom key file with refused content still returns 0; the refusal shows in the entry,
        // which stays CERT_EMPTY without bytes. A caller has to look at kind, not just at the
        // code.
        EXPECT_EQ(load_cert_by_path(&entry, "rom/key_custom1", CERT_CUSTOM_KEY), 0);
        EXPECT_EQ(entry.kind, c.loads ? CERT_CUSTOM_KEY : CERT_EMPTY);
        EXPECT_EQ(entry.der, c.kept);
    }
    Cert_entry entry;
    // A missing file gives 3, unlike an empty path or a null entry, which are bad arguments and
    // give -1.
    EXPECT_EQ(load_cert_by_path(&entry, "rom/missing", CERT_CUSTOM_KEY), 3);
    EXPECT_EQ(load_cert_by_path(&entry, "", CERT_CUSTOM_KEY), -1);
    EXPECT_EQ(load_cert_by_path(nullptr, "rom/key_custom0", CERT_CUSTOM_KEY), -1);
    // A hundred bytes of 0x30 are no certificate. For a per-TA file this is reported as -2,
    // whereas the custom key files above answer 0 for refused content.
    rom_.install("bad.cert", Bytes(100, 0x30));
    EXPECT_EQ(load_cert_by_path(&entry, "rom/bad.cert", CERT_PER_TA), -2);
    EXPECT_EQ(entry.kind, CERT_EMPTY);
}

TEST_F(Cert_store_test, TheRestrictedCertificateIsRefusedAlsoOnAnUnfusedDevice)
{
    Cert_store *store = get_cert_store();
    const Bytes restricted = sha256(read_file(pki / "restricted.der"));
    const Bytes signer = sha256(read_file(pki / "signer.der"));
    // Guards the rest of the test: unless the PKI's restricted certificate has the digest built
    // into the server, the refusals below would prove nothing.
    ASSERT_EQ(Bytes(restricted_cert_digest().begin(), restricted_cert_digest().end()), restricted);
    EXPECT_EQ(is_restricted_digest(store, restricted.data(), 32), 1);
    // Here 0 means "not the restricted digest", which is also the answer for a short or null one.
    // The refusal of a null or empty hash comes from check_cert_hash, tested at the end.
    EXPECT_EQ(is_restricted_digest(store, restricted.data(), 31), 0);
    EXPECT_EQ(is_restricted_digest(store, nullptr, 32), 0);
    // Runs with the unfused bit clear and then set. Both words must give the same answers: 0 for
    // the restricted certificate, 1 for the signer.
    for (uint32_t word : {0u, platform_word::efuse_disabled}) {
        set_platform_word(word);
        EXPECT_EQ(check_cert_hash(store, restricted.data(), 32), 0) << word;
        EXPECT_EQ(check_cert_hash(store, signer.data(), 32), 1) << word;
    }
    EXPECT_EQ(check_cert_hash(store, nullptr, 32), 0);
    EXPECT_EQ(check_cert_hash(store, signer.data(), 0), 0);
}

TEST_F(Cert_store_test, TheCycleTimeCertificateIsLoadedOnDemandAndDated)
{
    Cert_store *store = get_cert_store();
    // No cycle-time file is installed yet, so there is nothing to load and the check answers 0.
    EXPECT_EQ(verify_cycle_time_cert(store), 0);
    rom_.install("cycle_time_cert.cert", pki / "signer.der");
    // The same store now picks up the file, without being rebuilt.
    EXPECT_EQ(verify_cycle_time_cert(store), 1);
    psX509SetClock([] { return int64_t{4102444800}; });  // 2100-01-01
    // The certificate accepted a moment ago is refused once the clock is past its end, so the date
    // is judged on each call and not just at loading.
    EXPECT_EQ(verify_cycle_time_cert(store), 0);
    psX509SetClock(nullptr);
    // Outside that check the date is not looked at by the parse.
    psX509SetClock([] { return int64_t{4102444800}; });
    psX509Cert_t *cert = nullptr;
    EXPECT_EQ(parse_cert_x509(&cert, true, store->cycle_time.der.data(),
                              static_cast<uint32_t>(store->cycle_time.der.size())),
              0);
    psX509FreeCert(cert);
    // The clock is shared by the process; left at 2100 it would make dated checks in later tests
    // fail.
    psX509SetClock(nullptr);
}

TEST_F(Cert_store_test, ChainsAgainstTheCa)
{
    const Bytes ca = read_file(pki / "ca.der");
    // Each chain is judged twice: code_signing is the result expected of
    // verify_signing_cert_chain, tls that of verify_cert_chain. Rows where the two differ, the TLS
    // certificate and the CA itself, are chains that hold but whose certificate may not sign code.
    struct Case {
        const char *what;
        Bytes chain;
        int code_signing;
        int tls;
    };
    const Case cases[] = {
        {"code signing certificate", concat({"signer"}), 0, 0},
        {"TLS certificate", concat({"tls"}), -1, 0},
        {"certificate of another CA", concat({"foreign"}), -1, -1},
        {"the CA itself", concat({"ca"}), -1, 0},
        {"through an intermediate", concat({"leaf", "inter"}), 0, 0},
        {"intermediate missing", concat({"leaf"}), -1, -1},
        {"below the intermediate's path length", concat({"deep", "sub", "inter"}), -1, -1},
        {"EC key certified by the CA", concat({"ec"}), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto n = static_cast<uint32_t>(c.chain.size());
        EXPECT_EQ(verify_signing_cert_chain(ca.data(), static_cast<uint32_t>(ca.size()), c.chain.data(), n),
                  c.code_signing);
        EXPECT_EQ(verify_cert_chain(ca.data(), static_cast<uint32_t>(ca.size()), c.chain.data(), n, false),
                  c.tls);
    }
    // Validity dates count.
    psX509SetClock([] { return int64_t{4102444800}; });
    const Bytes signer = concat({"signer"});
    // This chain passed as the first case above, so the clock is the one thing that can make it
    // fail here.
    EXPECT_EQ(verify_signing_cert_chain(ca.data(), static_cast<uint32_t>(ca.size()), signer.data(),
                                        static_cast<uint32_t>(signer.size())),
              -1);
    psX509SetClock(nullptr);
    EXPECT_EQ(verify_signing_cert_chain(nullptr, 0, signer.data(), static_cast<uint32_t>(signer.size())), -1);
}

// The chain check accepts an EC certificate, as the test above shows, so the demand for an RSA key
// has to be enforced where the image signature is verified.
TEST_F(Cert_store_test, AnImageSignatureNeedsAnRsaCertificate)
{
    const Bytes ec = read_file(pki / "ec.der");
    const Bytes data = body(100);
    const uint8_t sig[256] = {};
    EXPECT_EQ(verify_image(ec.data(), static_cast<uint32_t>(ec.size()), data.data(), 100, sig, 256), -1);
    const Bytes signer = read_file(pki / "signer.der");
    // Shows that the RSA certificate fails too with a signature that does not fit. The exact code
    // is left open, hence NE.
    EXPECT_NE(verify_image(signer.data(), static_cast<uint32_t>(signer.size()), data.data(), 100, sig, 256),
              0);
    EXPECT_EQ(verify_image(signer.data(), 0, data.data(), 100, sig, 256), -1);
}

// Three inputs play separate parts: signer's private key signs, tmpl is the certificate the new
// one is modelled on, and certified is the public key placed inside. The openssl tool then judges
// the result independently of the server's own parser.
TEST_F(Cert_store_test, AGeneratedCertificateIsSignedByTheKeyGiven)
{
    rsa_key_bytes signer = private_key_bytes("signer");
    const Bytes signer_der = read_file(pki / "signer.der"), agent_der = read_file(pki / "agent.der");
    psX509Cert_t *tmpl = nullptr, *agent = nullptr;
    ASSERT_EQ(parse_cert_x509(&tmpl, false, signer_der.data(), static_cast<uint32_t>(signer_der.size())), 0);
    ASSERT_EQ(parse_cert_x509(&agent, false, agent_der.data(), static_cast<uint32_t>(agent_der.size())), 0);
    const Cert_chain tmpl_chain(tmpl), agent_chain(agent);
    rsa_key_bytes certified{};
    ASSERT_EQ(get_cert_pubkey(&certified, agent), 0);
    uint8_t *out = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(generate_cert(signer, tmpl, certified, "vktee generated", &out, &len), 0);
    // Copied to a file before the buffer is freed, because the openssl commands below read it from
    // disk.
    write_file("generated.der", Bytes(out, out + len));
    std::free(out);

    const std::string x509 = std::string(OPENSSL_COMMAND) + " x509 -inform DER -in generated.der";
    const std::string fields = command_output(x509 + " -noout -subject -issuer -dates -ext keyUsage 2>&1");
    EXPECT_NE(fields.find("subject=C = CN, O = QUARNELSYS, CN = vktee generated"), std::string::npos)
        << fields;
    EXPECT_NE(fields.find("issuer=C = CN, O = QUARNELSYS"), std::string::npos) << fields;
    EXPECT_NE(fields.find("notBefore=Jan  1 00:00:00 2010 GMT"), std::string::npos) << fields;
    EXPECT_NE(fields.find("notAfter=Jan  1 00:00:00 2050 GMT"), std::string::npos) << fields;
    EXPECT_NE(fields.find("Digital Signature"), std::string::npos) << fields;
    const Bytes agent_pub = read_file(pki / "agent_pub.pem");
    // Compares the whole PEM text, so the key inside must be the agent's and not the signer's.
    EXPECT_EQ(command_output(x509 + " -noout -pubkey"), std::string(agent_pub.begin(), agent_pub.end()));
    // An issuer of that name with the signer's key verifies it.
    const std::string issuer = std::string(OPENSSL_COMMAND) + " req -new -x509 -key " +
                               (pki / "signer_key.pem").string() +
                               " -subj /C=CN/O=QUARNELSYS -days 1 -out issuer.pem 2>/dev/null";
    ASSERT_EQ(std::system(issuer.c_str()), 0);
    ASSERT_EQ(std::system((x509 + " -out generated.pem").c_str()), 0);
    EXPECT_EQ(std::system(
                  (std::string(OPENSSL_COMMAND) + " verify -CAfile issuer.pem generated.pem >/dev/null 2>&1")
                      .c_str()),
              0);

    const Bytes ec_der = read_file(pki / "ec.der");
    psX509Cert_t *ec = nullptr;
    ASSERT_EQ(parse_cert_x509(&ec, false, ec_der.data(), static_cast<uint32_t>(ec_der.size())), 0);
    const Cert_chain ec_chain(ec);
    EXPECT_EQ(generate_cert(signer, ec, certified, "x", &out, &len), -2);
    // out still held the buffer freed after the first call, so null here shows that a failing call
    // clears it. A caller may then free it unconditionally.
    EXPECT_EQ(out, nullptr);
    // A shallow copy: N and e are shared with certified. Just certified is released at the end, as
    // freeing both would release the same buffers twice.
    rsa_key_bytes public_only = certified;
    public_only.d = {};
    EXPECT_EQ(generate_cert(public_only, tmpl, certified, "x", &out, &len), -2);
    rsa_key_bytes_free(&signer);
    rsa_key_bytes_free(&certified);
}

}  // namespace
