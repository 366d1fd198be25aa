/*
 * Builds an X.509 certificate in memory and has the crypto library encode and sign it. The entry
 * point clears the outputs and copies the subject, then make checks the template's algorithms,
 * imports both keys, draws a serial, derives the key identifier and exports the DER. The
 * certificate structure only borrows its strings, keys and identifier from locals and static
 * arrays, so these must all live until the export returns.
 */
#include "cert/cert_generate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "encoding.h"
#include "vklog/log.h"

namespace {

constexpr int32_t rsa_key_algorithm = 645;
constexpr int32_t sha256_with_rsa = 655;
// Signature algorithms accepted in the template. The new certificate is signed with
// sha256_with_rsa whichever of them the template names.
constexpr int32_t rsa_signatures[] = {649, 655, 656, 657};
constexpr int16_t printable_string = 19;
constexpr int16_t utf8_string = 12;
constexpr int32_t generalized_time = 24;
constexpr uint32_t export_room = 2048;
constexpr uint32_t serial_size = 2;
constexpr uint32_t sha1_size = 20;

// Writable arrays, because the name and date fields they are assigned to take plain char pointers.
char country[] = "CN";
char organization[] = "QUARNELSYS";
char not_before[] = "20100101000000Z";
char not_after[] = "20500101000000Z";

// Releases the storage of the three numbers before the record that holds them.
struct Rsa_key_free {
    void operator()(psRsaKey_t *key) const
    {
        for (pstm_t *n : {&key->N, &key->e, &key->d})
            pstm_clear(n);
        delete key;
    }
};
using Rsa_key = std::unique_ptr<psRsaKey_t, Rsa_key_free>;

// The key of the byte strings (d only for a private key), or null.
Rsa_key import_key(const rsa_key_bytes &bytes, bool with_private)
{
    Rsa_key key(new psRsaKey_t{});
    const int err =
        rsa_key_from_bytes(key.get(), bytes.N.bytes, bytes.N.length, bytes.e.bytes, bytes.e.length,
                           with_private ? bytes.d.bytes : nullptr, with_private ? bytes.d.length : 0);
    // Empty numbers are refused as well as import errors, so the log line can show err 0.
    if (err != 0 || bytes.N.length == 0 || bytes.e.length == 0 || (with_private && bytes.d.length == 0)) {
        if (with_private)
            vk_pf_log_err("Failed to parse the prikey key,err:%d!\n\n", err);
        else
            vk_pf_log_err("Failed to parse the public key,err:%d!\n\n", err);
        return nullptr;
    }
    return key;
}

// Stores pointers without copying. The issuer passes a null common name and so has only country
// and organization.
void set_name(psDnAttributes_t &dn, char *common_name)
{
    dn.country = country;
    dn.countryType = printable_string;
    dn.organization = organization;
    dn.organizationType = utf8_string;
    dn.commonName = common_name;
    dn.commonNameType = utf8_string;
}

// The SHA-1 of SEQUENCE { INTEGER N, INTEGER e }. 0 or the failure.
int subject_key_id(const psRsaKey_t &key, uint8_t id[sha1_size])
{
    uint8_t der[1200] = {};
    uint8_t *pos = der + sizeof der;
    // The DER is written backwards from the end of the buffer: e first, then N, then the header,
    // which reads forwards as header, N, e. A negative result skips the remaining writes and
    // becomes the return value. For a 2048-bit N and e = 65537 that is 5 + 261 + 4 = 270 bytes.
    int e = der_write_integer(&pos, der, &key.e);
    int n = e < 0 ? e : der_write_integer(&pos, der, &key.N);
    int header = n < 0 ? n : der_write_sequence_header(&pos, der, static_cast<uint32_t>(e + n));
    if (header < 0) {
        vk_pf_log_err("Failed to generate SubjectPublicKeyInfo ,err:%d\n\n", header);
        return header;
    }
    uint32_t len = sha1_size;
    // pos now stands at the sequence header, so only the written tail of the buffer is hashed.
    const int err = vk_digest(VK_DIGEST_SHA1, pos, static_cast<uint32_t>(der + sizeof der - pos), id, &len);
    if (err != 0)
        vk_pf_log_err("Failed to generate subjectKeyIdentifier ,err:%d\n\n", err);
    return err;
}

int make(const rsa_key_bytes &signing_key, const psX509Cert_t &tmpl, const rsa_key_bytes &public_key,
         char *subject, uint8_t **out, uint32_t *out_len)
{
    if (tmpl.pubKeyAlgorithm != rsa_key_algorithm) {
        vk_pf_log_err("keypair Algorithm does not support.\n\n");
        return -2;
    }
    if (std::find(std::begin(rsa_signatures), std::end(rsa_signatures), tmpl.sigAlgorithm) ==
        std::end(rsa_signatures)) {
        vk_pf_log_err("signature Algorithm does not support.\n\n");
        return -2;
    }
    Rsa_key certified = import_key(public_key, false);
    Rsa_key signer = import_key(signing_key, true);
    if (!certified || !signer)
        return -2;

    uint8_t serial[serial_size];
    if (const int err = random_bytes(serial, sizeof serial); err != 0) {
        vk_pf_log_err("Failed to generate the serial number,err:%d\n\n", err);
        return -2;
    }
    // Clears the sign bit so that the serial is not a negative INTEGER: 0xC5 becomes 0x45.
    serial[0] &= 0x7F;
    uint8_t key_id[sha1_size];
    if (subject_key_id(*certified, key_id) != 0)
        return -2;

    psPubKeyBody_t certified_body{};
    // Copies the record but not the digits behind it. They stay owned by certified, so the body
    // must not be cleared separately; signer_body below works the same way.
    certified_body.rsa = *certified;
    psX509Cert_t cert{};
    // Version numbers are encoded from zero, so 2 means v3, the version that allows extensions.
    cert.version = 2;
    cert.serialNumber = serial;
    cert.serialNumberLen = sizeof serial;
    set_name(cert.issuer, nullptr);
    set_name(cert.subject, subject);
    cert.notBeforeTimeType = cert.notAfterTimeType = generalized_time;
    cert.notBefore = not_before;
    cert.notAfter = not_after;
    cert.publicKey = {&certified_body, certified->size, PS_RSA, nullptr};
    cert.pubKeyAlgorithm = rsa_key_algorithm;
    cert.certAlgorithm = cert.sigAlgorithm = sha256_with_rsa;
    cert.extensions.keyUsage = tmpl.extensions.keyUsage;
    // Key usage is the one extension taken from the template, so only its critical bit is kept.
    cert.extensions.critFlags = tmpl.extensions.critFlags & (1u << PS_EXT_KEY_USAGE);
    cert.extensions.sk = {sizeof key_id, key_id};

    psPubKeyBody_t signer_body{};
    signer_body.rsa = *signer;
    psPubKey_t signing{&signer_body, signer->size, PS_RSA, nullptr};
    auto *buffer = static_cast<uint8_t *>(std::malloc(export_room));
    if (buffer == nullptr) {
        vk_pf_log_err("Not enough memory.\n");
        return -2;
    }
    // A positive result is the encoded length. The outputs are set only after it has been checked,
    // and the caller then owns the buffer.
    const int32_t len = psX509ExportCertBinary(nullptr, &cert, &signing, buffer, export_room);
    if (len <= 0 || static_cast<uint32_t>(len) > export_room) {
        vk_pf_log_err("Failed to generate x509 cert ,err:%d\n\n", len);
        std::free(buffer);
        return -2;
    }
    *out = buffer;
    *out_len = static_cast<uint32_t>(len);
    return 0;
}

}  // namespace

int generate_cert(const rsa_key_bytes &signing_key, const psX509Cert_t *tmpl, const rsa_key_bytes &public_key,
                  const char *subject, uint8_t **out, uint32_t *out_len)
{
    if (tmpl == nullptr || subject == nullptr || out == nullptr || out_len == nullptr)
        return -2;
    *out = nullptr;
    *out_len = 0;
    std::unique_ptr<char[]> name(new char[std::strlen(subject) + 1]);
    std::strcpy(name.get(), subject);
    return make(signing_key, *tmpl, public_key, name.get(), out, out_len);
}
