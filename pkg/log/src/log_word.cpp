/*
 * Passes on the platform layer's log word, keeping no copy here.
 */
#include "masked.h"
#include "platform/kernel_page.h"

namespace vklog {

uint32_t log_control_word()
{
    return plat::kernel_log_word();
}

}  // namespace vklog
