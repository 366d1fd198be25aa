/*
 * Checks a request for a new log threshold and passes the level on to the monitor; a refused
 * request is only logged, and the sender gets no result.
 */
#include "config.h"

#include "platform/kernel_page.h"
#include "smc_call.h"
#include "vklog/log.h"

namespace portico {

void handle_config_request(Nq_entry *entry)
{
    if (entry == nullptr || entry->sub_command != config_log_level) {
        vk_pf_log_err("Invalid configuration request !!!\n");
        return;
    }
    // Only the low 32 bits count: 0x100000005 is taken as level 5.
    auto level = static_cast<uint32_t>(entry->param0);
    if (level > log_level_max) {
        vk_pf_log_err("beyond the log level config range [%d] \n", static_cast<int>(level));
        return;
    }
    // Without the unfused bit, levels 0 to 2 become 3, while 3 to 7 pass unchanged.
    if (level < log_level_min_fused && (plat::kernel_platform_word() & plat::platform_word_unfused) == 0) {
        vk_pf_log_msg(VK_LOG_WARN, "log level %u raised to %u on a fused device\n", level,
                      log_level_min_fused);
        level = log_level_min_fused;
    }
    smc_call(smc_id::log_level, level, 0);
}

}  // namespace portico
