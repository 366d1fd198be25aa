/*
 * Turns DER bytes into parsed certificate chains and uses a certificate's RSA key to check image
 * signatures. The functions here that start from DER bytes parse them through parse_cert_x509,
 * which hands over a chain the caller must free. One flag shared by the whole process, raised by
 * Cert_date_check while it lives, decides whether a caller's check argument has any effect.
 * verify_image parses, extracts N and e, and gives them to rsa_verify_data.
 */
#include "cert/x509_utils.h"

#include <atomic>

#include "vklog/log.h"

namespace {

std::atomic<bool> date_check_on{false};

// The pubKeyAlgorithm of an RSA key.
constexpr int32_t rsa_key_algorithm = 645;

}  // namespace

Cert_date_check::Cert_date_check()
{
    date_check_on = true;
}

Cert_date_check::~Cert_date_check()
{
    date_check_on = false;
}

int parse_cert_x509(psX509Cert_t **out, bool check, const uint8_t *der, uint32_t size)
{
    if (der == nullptr || out == nullptr || size == 0) {
        vk_pf_log_err("param error.\n");
        return -1;
    }
    psX509Cert_t *cert = nullptr;
    const int32_t err = psX509ParseCert(nullptr, der, size, &cert, 0);
    if (err < 0) {
        vk_pf_log_err("Parse cert failed: %d!\n\n", err);
        // A failed parse can already have allocated part of the chain, so it is freed before *out
        // is cleared.
        psX509FreeCert(cert);
        *out = nullptr;
        return -2;
    }
    // Both the caller's check and the shared switch must be on; with either off, the recorded
    // flags are ignored and the chain is returned.
    if (check && date_check_on && cert->authFailFlags != 0) {
        vk_pf_log_err("Cert is not valid: %d!\n\n", static_cast<int>(cert->authFailFlags));
        psX509FreeCert(cert);
        *out = nullptr;
        return -3;
    }
    *out = cert;
    return 0;
}

int verify_cert(const uint8_t *der, uint32_t size)
{
    if (der == nullptr || size == 0) {
        vk_pf_log_err("cert Data is empty!\n\n");
        return -1;
    }
    psX509Cert_t *cert = nullptr;
    const int err = parse_cert_x509(&cert, true, der, size);
    if (err != 0)
        vk_pf_log_err("Parse cert failed %d!\n\n", err);
    psX509FreeCert(cert);
    return err;
}

int get_cert_pubkey(rsa_key_bytes *out, const psX509Cert_t *cert)
{
    if (out == nullptr || cert == nullptr || cert->pubKeyAlgorithm != rsa_key_algorithm ||
        cert->publicKey.key == nullptr)
        return -1;
    return rsa_public_key_bytes(cert->publicKey.key->rsa, out) == 0 ? 0 : -1;
}

int verify_image(const uint8_t *cert, uint32_t cert_size, const void *data, uint32_t data_len,
                 const uint8_t *sig, uint32_t sig_len)
{
    if (cert == nullptr || cert_size == 0 || data == nullptr || data_len == 0 || sig == nullptr ||
        sig_len == 0) {
        vk_pf_log_err("param error!\n\n");
        return -1;
    }
    psX509Cert_t *parsed = nullptr;
    if (parse_cert_x509(&parsed, false, cert, cert_size) != 0) {
        vk_pf_log_err("Parse image cert failed!\n\n");
        return -1;
    }
    // From here the chain frees itself on each return; the key bytes are separate and need their
    // own free.
    const Cert_chain chain(parsed);
    if (chain->pubKeyAlgorithm != rsa_key_algorithm) {
        vk_pf_log_err("pubKey Algorithm not support!\n\n");
        return -1;
    }
    rsa_key_bytes key{};
    if (get_cert_pubkey(&key, chain.get()) != 0) {
        vk_pf_log_err("Parse rsa pubkey failed!\n\n");
        return -1;
    }
    // The result is kept in a variable so that the key bytes are freed whether or not the
    // signature matches.
    const int result = rsa_verify_data(VK_RSA_PKCS1_V15_SHA256, key, data, data_len, sig, sig_len);
    rsa_key_bytes_free(&key);
    return result;
}
