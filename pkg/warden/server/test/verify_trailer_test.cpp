// The trailer as a table of tampered images, each answered with its code by
// the whole query (file, trailer, certificate, CA, signature, counter). The
// signature of every row is also checked by openssl with the key of the
// certificate that signed it, over the image's bytes before the last 256,
// and openssl and the security manager's own signature check agree on it.
#include <cstdlib>
#include <functional>

#include "cert/x509_utils.h"
#include "manager/ta_managers.h"
#include "util/file_helpers.h"
#include "verify/verify_codes.h"
#include "verify/verify_info.h"
#include "verify_test_support.h"

namespace {

using namespace warden_test;

// openssl's verdict on the image's signature under the signer's public key.
bool openssl_verifies(const Bytes &image, const std::string &signer)
{
    // The subtraction needs an image of at least signature_size bytes, or it wraps round. Each
    // tampering in the table leaves a trailer's length or more.
    const size_t split = image.size() - ta_trailer::signature_size;
    // Both paths are relative. The fixture's Rom_dir has made its temporary directory the current
    // one, so each row overwrites these files and they go away with the directory.
    write_file("signed_part.bin", Bytes(image.begin(), image.begin() + static_cast<long>(split)));
    write_file("signature.bin", Bytes(image.begin() + static_cast<long>(split), image.end()));
    const std::string command = std::string(OPENSSL_COMMAND) + " dgst -sha256 -verify " +
                                (pki / (signer + "_pub.pem")).string() +
                                " -signature signature.bin signed_part.bin >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The security manager's verdict on the same bytes with the signer's certificate.
bool own_check_verifies(const Bytes &image, const std::string &signer)
{
    const Bytes cert = read_file(pki / (signer + ".der"));
    const size_t split = image.size() - ta_trailer::signature_size;
    return verify_image(cert.data(), static_cast<uint32_t>(cert.size()), image.data(),
                        static_cast<uint32_t>(split), image.data() + split, ta_trailer::signature_size) == 0;
}

void flip(Bytes &image, size_t at_from_end, uint8_t bits = 0x01)
{
    // at_from_end counts from 1: 1 is the last byte, ta_trailer::size is the trailer's first byte,
    // and 0 would land one past the end.
    image[image.size() - at_from_end] ^= bits;
}

class Trailer_table : public Verify_test {};

TEST_F(Trailer_table, EveryTamperedImageGetsItsCode)
{
    const Tee_uuid ta = ta_uuid(1);
    const Tee_uuid other = ta_uuid(2);
    constexpr int32_t stored = 5;
    // signed_for goes into the trailer, while the image is installed and queried as ta in each
    // row. code and signature_valid are separate because a refusal by rule, such as a restricted
    // certificate, still leaves a signature that verifies.
    struct Row {
        const char *what;
        const char *signer;
        Tee_uuid signed_for;
        int32_t counter;
        uint8_t protocol;
        std::function<void(Bytes &)> tamper;
        int code;
        bool signature_valid;
    };
    const auto none = [](Bytes &) {};
    const uint8_t p2 = ta_trailer::protocol_uuid;
    // The counters around the stored 5 are 5, 7 and 4: equal and above pass, below is a rollback.
    // Cutting to the trailer keeps the signature but drops the body it covers, and cutting 100
    // bytes off the end shifts the signature's window, so both also fail as signatures. In the
    // last row the counter's first byte gains bit 3, which can only raise 5, for instance to 13
    // with the low byte first, so the refusal has to come from the signature and not from the
    // rollback check.
    const Row rows[] = {
        {"counter equal to the stored one", "signer", ta, stored, p2, none, VERIFY_OK, true},
        {"counter above the stored one", "signer", ta, stored + 2, p2, none, VERIFY_OK, true},
        {"counter below the stored one", "signer", ta, stored - 1, p2, none, VERIFY_ANTI_ROLLBACK, true},
        {"no image counter", "signer", ta, ta_trailer::no_counter, p2, none, VERIFY_ANTI_ROLLBACK, true},
        {"cut to the trailer's size", "signer", ta, stored, p2,
         [](Bytes &b) { b.erase(b.begin(), b.end() - ta_trailer::size); }, VERIFY_IMAGE_INVALID, false},
        {"cut by 100 bytes", "signer", ta, stored, p2, [](Bytes &b) { b.resize(b.size() - 100); },
         VERIFY_IMAGE_INVALID, false},
        {"wrong magic", "signer", ta, stored, p2, [](Bytes &b) { flip(b, ta_trailer::size); },
         VERIFY_IMAGE_INVALID, false},
        {"protocol 0", "signer", ta, stored, 0, none, VERIFY_IMAGE_TYPE, true},
        {"protocol 1 (name hash)", "signer", ta, stored, ta_trailer::protocol_name, none, VERIFY_IMAGE_TYPE,
         true},
        {"protocol 3", "signer", ta, stored, 3, none, VERIFY_IMAGE_INVALID, true},
        {"type hash of another TA", "signer", other, stored, p2, none, VERIFY_IMAGE_TYPE, true},
        {"certificate not in the store", "other_ca", ta, stored, p2, none, VERIFY_CERT_NOT_FOUND, true},
        {"the CA's own certificate", "ca", ta, stored, p2, none, VERIFY_CERT_NOT_FOUND, true},
        {"restricted certificate", "restricted", ta, stored, p2, none, VERIFY_CERT_REFUSED, true},
        {"per-TA certificate of another TA", "agent", ta, stored, p2, none, VERIFY_CERT_REFUSED, true},
        {"certificate from another CA", "foreign", ta, stored, p2, none, VERIFY_ISSUER_UNTRUSTED, true},
        {"CA certificate for TLS only", "tls", ta, stored, p2, none, VERIFY_ISSUER_UNTRUSTED, true},
        {"signature off by one bit", "signer", ta, stored, p2, [](Bytes &b) { flip(b, 1); }, VERIFY_SIGNATURE,
         false},
        {"signed bytes changed", "signer", ta, stored, p2, [](Bytes &b) { b[100] ^= 0x80; }, VERIFY_SIGNATURE,
         false},
        {"trailer counter changed", "signer", ta, stored, p2,
         [](Bytes &b) { flip(b, ta_trailer::size - ta_trailer::off_counter, 0x08); }, VERIFY_SIGNATURE,
         false},
    };
    // restart() leaves the platform word alone, so one call before the loop serves every row.
    counter_check_on();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // An accepted row can raise the stored counter, as 7 over 5 does, so each row gets a wiped
        // device. The restart follows the wipe because the cached store state must be dropped
        // before store_counter uses the new device.
        rpmb_memory::reset(1024);
        restart();
        store_counter(ta, stored);
        Bytes image = sign(body(), r.signer, r.signed_for, r.counter, r.protocol);
        r.tamper(image);
        install(ta, image);
        EXPECT_EQ(query(ta), r.code);
        EXPECT_EQ(openssl_verifies(image, r.signer), r.signature_valid);
        EXPECT_EQ(own_check_verifies(image, r.signer), r.signature_valid);
        // Acceptance moves the store up to the image's counter, max(7, 5) = 7. A refusal must
        // leave 5, so that a bad image cannot push the counter on.
        const int32_t expected_counter = r.code == VERIFY_OK ? std::max(r.counter, stored) : stored;
        EXPECT_EQ(stored_counter(ta), expected_counter);
    }
}

TEST_F(Trailer_table, TheShortestParsedFileIsOneByteLongerThanTheTrailer)
{
    const Tee_uuid ta = ta_uuid(3);
    // With no body the file is the trailer alone and is refused as malformed; one byte of body is
    // enough to pass.
    for (size_t body_size : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(body_size);
        install(ta, sign(body(body_size), "signer", ta, 0));
        EXPECT_EQ(query(ta), body_size == 0 ? VERIFY_IMAGE_INVALID : VERIFY_OK);
    }
}

TEST_F(Trailer_table, APerTaCertificateSignsItsOwnTa)
{
    const Tee_uuid agent = agent_ta().uuid;
    // Rom_dir stored agent.der under this TA's own UUID, so the certificate that the table sees
    // refused for ta_uuid(1) is accepted here.
    install(agent, sign(body(), "agent", agent, 1));
    EXPECT_EQ(query(agent), VERIFY_OK);
}

TEST_F(Trailer_table, ACertificateInstalledDirectlyTakesThePlaceOfTheStores)
{
    const Tee_uuid ta = ta_uuid(5);
    // query would refuse this image, since the agent's certificate belongs to another TA. The test
    // therefore drives Verify_info step by step and hands it the certificate itself.
    install(ta, sign(body(), "agent", ta, 1));
    char path[ta_path_size];
    ASSERT_TRUE(ta_image_path(TA_SYSTEM, ta, nullptr, path));
    plat::Cap ds;
    ASSERT_EQ(read_vfs_file_ds(path, &ds), FILE_OK);
    const Cap_ref image(ds);
    Sec_system_ta_mgr manager;
    auto info = Verify_info::create(ta, package_name, image, &manager);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->valid());
    const Bytes agent = read_file(pki / "agent.der");
    // set_cert returns 1 for a kind past CERT_CA and for a null certificate with a length. Neither
    // attempt uses up the place, as the third call still succeeds; the fourth fails because the
    // place is then taken.
    EXPECT_EQ(info->set_cert(CERT_CA + 1, agent.data(), static_cast<uint32_t>(agent.size())), 1);
    EXPECT_EQ(info->set_cert(CERT_INSTALLED, nullptr, 10), 1);
    EXPECT_EQ(info->set_cert(CERT_INSTALLED, agent.data(), static_cast<uint32_t>(agent.size())), 0);
    EXPECT_EQ(info->set_cert(CERT_INSTALLED, agent.data(), static_cast<uint32_t>(agent.size())), 1);
    EXPECT_EQ(info->get_cert(), STEP_OK);
    EXPECT_EQ(info->verify_signature(), STEP_OK);
    EXPECT_EQ(info->verify_cert(), STEP_OK);
}

TEST_F(Trailer_table, TheSigningToolsCommandLineWritesTheSameTrailer)
{
    const Tee_uuid ta = ta_uuid(4);
    write_file("image.bin", body());
    const std::string dashed = "5a5a0004-1234-5678-9abc-def012345604";
    // No --protocol is given, so the comparison below also holds the tool's default to
    // protocol_uuid, the value sign() passes.
    const std::string command = std::string(VK_TA_SIGN) + " --key " + (pki / "signer_key.pem").string() +
                                " --cert " + (pki / "signer.der").string() + " --uuid " + dashed +
                                " --counter 9 image.bin signed.bin";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes image = read_file("signed.bin");
    const Bytes library = sign(body(), "signer", ta, 9);
    ASSERT_EQ(image.size(), library.size());
    // The signature is deterministic: the whole trailer is the same.
    EXPECT_EQ(image, library);
    install(ta, image);
    EXPECT_EQ(query(ta), VERIFY_OK);

    for (const char *bad : {"--uuid 5a5a0004 image.bin out.bin", "--counter x image.bin out.bin",
                            "--protocol 256 image.bin out.bin", "image.bin"}) {
        const std::string c = std::string(VK_TA_SIGN) + " --key " + (pki / "signer_key.pem").string() +
                              " --cert " + (pki / "signer.der").string() + " " + bad + " 2>/dev/null";
        EXPECT_NE(std::system(c.c_str()), 0) << bad;
    }
    // The rest of this command is complete, which leaves the EC key and certificate as the reason
    // for the refusal.
    const std::string ec = std::string(VK_TA_SIGN) + " --key " + (pki / "ec_key.pem").string() + " --cert " +
                           (pki / "ec.der").string() + " --uuid " + dashed + " image.bin out.bin 2>/dev/null";
    EXPECT_NE(std::system(ec.c_str()), 0);
}

}  // namespace
