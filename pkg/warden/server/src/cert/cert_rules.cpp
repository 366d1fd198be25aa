/*
 * Decides whether a certificate may be used, by its hash, by its date or by its CA. The hash rule
 * lets every hash pass but the restricted one, which also needs the device and strategy checks and
 * then a valid cycle-time certificate. Functions here return 1 for yes and 0 for no, so the
 * verifiers' 0 for success is turned round.
 */
#include "cert/cert_rules.h"

#include <cstring>

#include "cert/restricted_digest.h"
#include "cert/x509_utils.h"
#include "verify/verify_strategy.h"
#include "vklog/log.h"

int is_restricted_digest(const Cert_store *, const uint8_t *hash, uint32_t len)
{
    const auto &digest = restricted_cert_digest();
    return hash != nullptr && len == digest.size() && std::memcmp(hash, digest.data(), digest.size()) == 0;
}

int check_cert_hash(Cert_store *store, const uint8_t *hash, uint32_t len)
{
    if (hash == nullptr || len == 0)
        return 0;
    const Verify_strategy *strategy = get_verify_strategy();
    if (strategy == nullptr)
        return 0;
    if (!is_restricted_digest(store, hash, len))
        return 1;
    // Evaluated left to right, so the cycle-time certificate is loaded and verified only once both
    // strategy checks have passed.
    return strategy->is_efuse_disabled() && strategy->is_cycle_time_cert_allowed() &&
           verify_cycle_time_cert(store);
}

int verify_cycle_time_cert(Cert_store *store)
{
    if (store == nullptr || !store->loaded)
        return 0;
    // The second empty test is needed because a load can return 0 without filling the entry.
    if (store->cycle_time.der.empty() &&
        (load_cert_by_path(&store->cycle_time, cert_paths::cycle_time, CERT_CA) != 0 ||
         store->cycle_time.der.empty()))
        return 0;
    const Cert_date_check date_check;
    return verify_cert(store->cycle_time.der.data(), static_cast<uint32_t>(store->cycle_time.der.size())) ==
           0;
}

int verify_ca_signed(const Cert_store *store, const uint8_t *der, uint32_t size)
{
    if (store == nullptr || store->ca.der.empty()) {
        vk_pf_log_err("no CA certificate\n");
        return 0;
    }
    return verify_signing_cert_chain(store->ca.der.data(), static_cast<uint32_t>(store->ca.der.size()), der,
                                     size) == 0;
}
