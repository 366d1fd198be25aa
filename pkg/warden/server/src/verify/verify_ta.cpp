// The verification pipeline: the checks in their fixed order, the first one
// that fails ends it with its code.
//
// The anti-rollback check fails closed wherever the normal world can force
// the outcome: it carries the RPMB traffic, so it can make the store look
// not ready, the key look mismatched or unknown, or drop a counter raise.
// Each of these refuses the TA. The one state in which a TA runs without its
// counter is a device whose RPMB key is not programmed yet, and then only a
// built-in system TA; a key seen programmed in this run never counts as
// unprogrammed again.
#include "cert/cert_store.h"
#include "core/rpmb_access.h"
#include "manager/system_tas.h"
#include "manager/tee_core.h"
#include "verify/verify_info.h"
#include "verify/verify_strategy.h"
#include "vklog/log.h"
#include "vkrpmb/rpmb.h"

namespace {

int refuse(int code, const char *message)
{
    vk_pf_log_err_at("verify_ta", "%s", message);
    return code;
}

int check_anti_rollback(Verify_info &info, Tee_core &core, const Tee_uuid &uuid)
{
    switch (get_rpmb_status()) {
    case RPMB_KEY_MATCHED:
        core.rpmb_key_seen = true;
        vk_pf_log_msg(VK_LOG_DEBUG, "The rpmb key has been initialized.\n\n");
        if (!is_secure_store_ready(core))
            return refuse(VERIFY_SYSTEM_STATE, "Secure storage is not ready\n");
        if (info.get_stored_counter() < 0)
            return refuse(VERIFY_ANTI_ROLLBACK, "Failed to get stored counter\n");
        return info.verify_counter() == STEP_OK ? VERIFY_OK : VERIFY_ANTI_ROLLBACK;
    case RPMB_KEY_NOT_PROGRAMMED:
        vk_pf_log_err_at("verify_ta", "The rpmb key has not been initialized.\n\n");
        if (core.rpmb_key_seen)
            return refuse(VERIFY_SYSTEM_STATE, "the rpmb key was programmed before\n");
        return is_system_ta(uuid) ? VERIFY_OK : VERIFY_SYSTEM_STATE;
    case RPMB_KEY_MISMATCH:
        return refuse(VERIFY_SYSTEM_STATE, "rpmb key does not match,cannot read or write rpmb.\n\n");
    default:
        return refuse(VERIFY_SYSTEM_STATE, "rpmb status is unknown, please check the driver.\n\n");
    }
}

}  // namespace

int verify_ta(Verify_info *info)
{
    if (info == nullptr)
        return VERIFY_INTERNAL;
    Tee_core *core = get_tee_core();
    if (core == nullptr)
        return refuse(VERIFY_SYSTEM_STATE, "system error.\n");
    const Verify_strategy *strategy = get_verify_strategy();
    if (strategy == nullptr)
        return refuse(VERIFY_INTERNAL, "system error.\n");
    if (get_cert_store() == nullptr)
        return refuse(VERIFY_INTERNAL, "Failed to load certificate store.\n");
    if (!info->valid())
        return refuse(VERIFY_IMAGE_INVALID, "ta data format is invalid.\n");
    Tee_uuid uuid{};
    if (info->get_uuid(&uuid) != 0)
        return refuse(VERIFY_IMAGE_INVALID, "Failed to get uuid.\n");
    char name[tee_name_size] = {};
    if (info->get_tee_name(name) != 0)
        return refuse(VERIFY_IMAGE_INVALID, "Failed to get tee_name.\n");
    if (info->verify_imge_type() != STEP_OK)
        return refuse(VERIFY_IMAGE_TYPE, "image type does not match.\n");
    if (strategy->is_blacklist_enabled()) {
        const int r = info->verify_blacklist();
        if (r == STEP_LISTED)
            return refuse(VERIFY_BLACKLISTED, "TA is in the blacklist.\n");
        if (r != STEP_OK)
            return refuse(VERIFY_INTERNAL, "system error.\n");
    }
    if (strategy->is_whitelist_enabled()) {
        vk_pf_log_msg(VK_LOG_INFO, "TA whitelist verify enable.\n");
        const int r = info->verify_whitelist();
        if (r == STEP_NOT_LISTED)
            return refuse(VERIFY_NOT_WHITELISTED, "TA is not in the whitelist.\n");
        if (r != STEP_OK)
            return refuse(VERIFY_INTERNAL, "system error.\n");
    }
    if (info->get_cert() != STEP_OK)
        return refuse(VERIFY_CERT_NOT_FOUND, "Certificate does not exist.\n");
    if (!info->is_cert_valid())
        return refuse(VERIFY_CERT_REFUSED, "Certificate is invalid.\n");
    if (strategy->is_ca_verify_enabled() && info->verify_cert() != STEP_OK)
        return refuse(VERIFY_ISSUER_UNTRUSTED, "Certificate issuer can not be trusted.\n");
    if (info->verify_signature() != STEP_OK)
        return refuse(VERIFY_SIGNATURE, "Signature verification failed.\n");
    if (strategy->is_counter_check_enabled())
        if (const int r = check_anti_rollback(*info, *core, uuid); r != VERIFY_OK)
            return r;
    vk_pf_log_msg(VK_LOG_INFO, "ta verify success.\n");
    return VERIFY_OK;
}
