/*
 * Takes a TA query from identity to a checked image: it finds the kind, makes the matching
 * manager, loads the content and runs the verification. The steps depend on each other in that
 * order, and query_lock lets one query through at a time.
 */
#include <mutex>

#include "manager/ta_managers.h"
#include "manager/ta_query.h"
#include "verify/verify_codes.h"
#include "verify/verify_info.h"
#include "verify/verify_strategy.h"
#include "vklog/log.h"

namespace {

std::mutex query_lock;

}  // namespace

int package_query_ta(Ta_query &query)
{
    const std::lock_guard hold(query_lock);
    const Verify_strategy *strategy = get_verify_strategy();
    if (strategy == nullptr)
        return VERIFY_INTERNAL;
    const Ta_kind kind = get_ta_type(query.uuid, query.name);
    std::unique_ptr<Sec_ta_mgr_base> manager = make_ta_manager(kind);
    if (!manager) {
        vk_pf_log_err("TA is not installed \n\n");
        return VERIFY_TA_NOT_INSTALLED;
    }
    // Must come before the content is loaded, because the later steps identify the TA by
    // query.uuid.
    if (kind == TA_LEGACY && get_legacy_ta_uuid(query.name, &query.uuid) != 0) {
        vk_pf_log_err("Can not find TA (%s) uuid\n\n", query.name);
        return VERIFY_TA_NOT_INSTALLED;
    }
    if (manager->query_ta_content(query.uuid, query.name, &query.image) != 0) {
        vk_pf_log_err("Can not find TA content \n\n");
        return VERIFY_TA_NOT_INSTALLED;
    }
    // With verification off for this TA, the loaded image is returned as it is.
    if (!strategy->is_verify_enabled(query.uuid, query.name)) {
        vk_pf_log_msg(VK_LOG_WARN, "ta verification is def-disabled\n\n");
        return VERIFY_OK;
    }
    std::unique_ptr<Verify_info> info =
        Verify_info::create(query.uuid, query.name, query.image, manager.get());
    if (!info)
        return VERIFY_IMAGE_INVALID;
    // query.image is not cleared here on a refusal, so the caller must go by the result before
    // using it.
    return verify_ta(info.get());
}
