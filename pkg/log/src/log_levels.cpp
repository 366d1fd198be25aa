/*
 * Defines printf-style entry points that differ only in the level they pass to log_vmsg, which
 * filters and prints. Each one gathers its arguments into a va_list, since a variadic function
 * can't hand them on directly.
 */
#include "vklog/log.h"

// Per-level entry points: log_vmsg with a fixed level.
#define VK_LOG_LEVEL_ENTRY(name, level)                                                                      \
    extern "C" void name(const char *format, ...)                                                            \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        log_vmsg(level, format, args);                                                                       \
        va_end(args);                                                                                        \
    }

// The _alt names pass the same levels as the plain ones. With a threshold of 3, levels 1 and 2
// print nothing.
VK_LOG_LEVEL_ENTRY(log_level1, 1)
VK_LOG_LEVEL_ENTRY(log_level2, 2)
VK_LOG_LEVEL_ENTRY(log_level3, 3)
VK_LOG_LEVEL_ENTRY(log_level4, 4)
VK_LOG_LEVEL_ENTRY(log_level5, 5)
VK_LOG_LEVEL_ENTRY(log_level1_alt, 1)
VK_LOG_LEVEL_ENTRY(log_level2_alt, 2)
VK_LOG_LEVEL_ENTRY(log_level3_alt, 3)
VK_LOG_LEVEL_ENTRY(log_level4_alt, 4)
VK_LOG_LEVEL_ENTRY(log_level5_alt, 5)
