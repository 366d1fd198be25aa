// The log functions every task uses. A line is printed when its level reaches
// the threshold the kernel publishes in its log-control word.
#pragma once

#include <cstdarg>

// Levels as the callers use them.
enum { VK_LOG_DEBUG = 2, VK_LOG_INFO = 3, VK_LOG_WARN = 4, VK_LOG_ERROR = 5 };

// Location prefix of error lines: base name of the source file, line, function
// and an empty string.
#define VK_PF_ERR_PREFIX "[%s:%d/%s]<err>%s"
#define VK_LOG_ERR_PREFIX "[%s:%d/%s] <err> %s"
#define VK_ERR_LOCATION __FILE_NAME__, __LINE__, __func__, ""

// An error line through vk_pf_log_msg / log_msg with the location prefix.
#define vk_pf_log_err(format, ...)                                                                           \
    vk_pf_log_msg(VK_LOG_ERROR, VK_PF_ERR_PREFIX format, VK_ERR_LOCATION __VA_OPT__(, ) __VA_ARGS__)
// The same for a helper that reports on behalf of the named function.
#define vk_pf_log_err_at(function, format, ...)                                                              \
    vk_pf_log_msg(VK_LOG_ERROR, VK_PF_ERR_PREFIX format, __FILE_NAME__, __LINE__, function,                  \
                  "" __VA_OPT__(, ) __VA_ARGS__)
#define log_err(format, ...)                                                                                 \
    log_msg(2, VK_LOG_ERROR, VK_LOG_ERR_PREFIX format, VK_ERR_LOCATION __VA_OPT__(, ) __VA_ARGS__)
#define log_err_at(function, format, ...)                                                                    \
    log_msg(2, VK_LOG_ERROR, VK_LOG_ERR_PREFIX format, __FILE_NAME__, __LINE__, function,                    \
            "" __VA_OPT__(, ) __VA_ARGS__)

#define VK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

extern "C" {

// At most 511 characters; masked when bit 29 of the log-control word is set.
// The threshold is read once per process.
void vk_pf_log_msg(int level, const char *format, ...) VK_PRINTF(2, 3);

// At most 196 characters; the threshold is read at every call. The module is
// ignored.
void log_msg(int module, int level, const char *format, ...) VK_PRINTF(3, 4);
void log_vmsg(int level, const char *format, va_list args) VK_PRINTF(2, 0);

void log_level1(const char *format, ...) VK_PRINTF(1, 2);
void log_level2(const char *format, ...) VK_PRINTF(1, 2);
void log_level3(const char *format, ...) VK_PRINTF(1, 2);
void log_level4(const char *format, ...) VK_PRINTF(1, 2);
void log_level5(const char *format, ...) VK_PRINTF(1, 2);
void log_level1_alt(const char *format, ...) VK_PRINTF(1, 2);
void log_level2_alt(const char *format, ...) VK_PRINTF(1, 2);
void log_level3_alt(const char *format, ...) VK_PRINTF(1, 2);
void log_level4_alt(const char *format, ...) VK_PRINTF(1, 2);
void log_level5_alt(const char *format, ...) VK_PRINTF(1, 2);

// Unfiltered output helpers.
void log_flush(void);
int log_printf(const char *format, ...) VK_PRINTF(1, 2);
int log_vprintf(const char *format, va_list args) VK_PRINTF(1, 0);
void log_trace_func(const char *function, const char *format, ...) VK_PRINTF(2, 3);
void log_trace_loc(const char *path, int line, const char *function, const char *format, ...) VK_PRINTF(4, 5);
void log_trace_buf(const char *format, ...) VK_PRINTF(1, 2);
}
