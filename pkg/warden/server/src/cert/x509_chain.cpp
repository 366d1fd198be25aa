// Chains authenticated against a root. The crypto library's authentication
// returns 0 also after a soft failure (dates, key identifiers) that it only
// records in the certificate's authStatus, so every link is taken only with
// authStatus 1.
#include "cert/x509_utils.h"
#include "vklog/log.h"

namespace {

constexpr int32_t authenticated = 1;
constexpr int path_too_long = -38;
constexpr int wrong_use = -37;

enum class End_entity_rule { tls, code_signing };

// 0 when subject is fully authenticated by issuer, else the failure.
int authenticate(psX509Cert_t *subject, psX509Cert_t *issuer)
{
    psX509Cert_t *found = nullptr;
    const int32_t err = psX509AuthenticateCert(nullptr, subject, issuer, &found, nullptr, nullptr);
    if (err < 0)
        return err;
    return subject->authStatus == authenticated ? 0 : subject->authStatus;
}

// Each image certificate by the next one, the last by the first root
// certificate that authenticates it (in *used).
int authenticate_links(psX509Cert_t *image, psX509Cert_t *roots, const psX509Cert_t **used)
{
    psX509Cert_t *last = image;
    for (; last->next != nullptr; last = last->next)
        if (const int err = authenticate(last, last->next); err != 0)
            return err;
    int err = -1;
    for (psX509Cert_t *root = roots; root != nullptr && err != 0; root = root->next) {
        err = authenticate(last, root);
        *used = root;
    }
    return err;
}

// Every CA certificate above the end entity (the image chain's rest, then the
// root that signed it) allows the intermediate CAs below it.
int check_path_lengths(const psX509Cert_t *image, const psX509Cert_t *root)
{
    int below = 0;
    for (const psX509Cert_t *c = image->next; c != nullptr; c = c->next, ++below)
        if (c->extensions.bc.pathLenConstraint >= 0 && below > c->extensions.bc.pathLenConstraint)
            return path_too_long;
    if (root->extensions.bc.pathLenConstraint >= 0 && below > root->extensions.bc.pathLenConstraint)
        return path_too_long;
    return 0;
}

int check_end_entity(const psX509Cert_t &cert, End_entity_rule rule)
{
    const psX509Extensions_t &ext = cert.extensions;
    if (rule == End_entity_rule::tls) {
        const bool eku_critical = (ext.critFlags & (1u << PS_EXT_EXTENDED_KEY_USAGE)) != 0;
        if (eku_critical && (ext.ekuFlags & (PS_EKU_SERVER_AUTH | PS_EKU_CLIENT_AUTH)) == 0) {
            vk_pf_log_msg(VK_LOG_DEBUG, "End-entity certificate not for TLS usage!\n\n");
            return wrong_use;
        }
        return 0;
    }
    if ((ext.ekuFlags & PS_EKU_CODE_SIGNING) == 0 ||
        (ext.keyUsage != 0 && (ext.keyUsage & PS_KEY_USAGE_DIGITAL_SIGNATURE) == 0)) {
        vk_pf_log_msg(VK_LOG_DEBUG, "End-entity certificate not for code signing!\n\n");
        return wrong_use;
    }
    return 0;
}

int verify_chain(const uint8_t *root, uint32_t root_size, const uint8_t *image, uint32_t image_size,
                 bool check, End_entity_rule rule)
{
    if (root == nullptr || root_size == 0 || image == nullptr || image_size == 0) {
        vk_pf_log_err("Root cert or image cert is empty!\n\n");
        return -1;
    }
    psX509Cert_t *parsed = nullptr;
    if (parse_cert_x509(&parsed, check, root, root_size) != 0) {
        vk_pf_log_err("Parse root cert failed!\n\n");
        return -1;
    }
    const Cert_chain roots(parsed);
    if (parse_cert_x509(&parsed, check, image, image_size) != 0) {
        vk_pf_log_err("Parse image cert failed!\n\n");
        return -1;
    }
    const Cert_chain chain(parsed);
    const psX509Cert_t *root_used = nullptr;
    int err = authenticate_links(chain.get(), roots.get(), &root_used);
    if (err == 0 && (err = check_path_lengths(chain.get(), root_used)) != 0)
        vk_pf_log_msg(VK_LOG_DEBUG, "Authentication failed due to X.509 pathLen\n\n");
    if (err == 0)
        err = check_end_entity(*chain, rule);
    if (err != 0) {
        vk_pf_log_err_at("verify_cert_x509", "Verify cert x509 failed: %d!\n\n", err);
        vk_pf_log_err("Verify image cert failed!\n\n");
        return -1;
    }
    return 0;
}

}  // namespace

int verify_cert_chain(const uint8_t *root, uint32_t root_size, const uint8_t *image, uint32_t image_size,
                      bool check)
{
    return verify_chain(root, root_size, image, image_size, check, End_entity_rule::tls);
}

int verify_signing_cert_chain(const uint8_t *root, uint32_t root_size, const uint8_t *image,
                              uint32_t image_size)
{
    return verify_chain(root, root_size, image, image_size, false, End_entity_rule::code_signing);
}
