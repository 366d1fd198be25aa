/*
 * Asks for the kernel's platform word on each query and keeps no copy in the object, so the two
 * platform-dependent answers follow the word.
 */
#include "verify/verify_strategy.h"

#include <new>

#include "platform/kernel_page.h"
#include "vklog/log.h"

bool Verify_strategy::is_efuse_disabled() const
{
    if ((plat::kernel_platform_word() & platform_word::efuse_disabled) == 0)
        return false;
    vk_pf_log_msg(VK_LOG_DEBUG, "efuse status is disabled\n\n");
    vk_pf_log_msg(VK_LOG_DEBUG, "efuse status check is disabled by strategy\n\n");
    return true;
}

bool Verify_strategy::is_counter_check_enabled() const
{
    // One bit is enough: 0x40 alone passes.
    if ((plat::kernel_platform_word() & platform_word::counter_check) != 0)
        return true;
    vk_pf_log_msg(VK_LOG_DEBUG, "skip counter verify with disable counter mode\n\n");
    vk_pf_log_msg(VK_LOG_DEBUG, "counter check is disabled by flags\n\n");
    return false;
}

Verify_strategy *get_verify_strategy()
{
    // The initializer runs once, so a failed allocation stays null for later callers too.
    static Verify_strategy *strategy = new (std::nothrow) Verify_strategy;
    return strategy;
}
