/*
 * Filters a line against the cached threshold, formats it masked or plain, and prints it. The
 * log-control word is read again for each line that passes, so masking can change while the
 * process runs, but the threshold can't.
 */
#include <atomic>
#include <cstdio>

#include "masked.h"
#include "vklog/log.h"

namespace {

constexpr uint32_t line_size = 512;
constexpr uint32_t masked_bit = 1u << 29;

// The threshold, read from the kernel once per process; the flag bit marks it
// as filled in.
constexpr uint32_t cache_filled = 1u << 31;
std::atomic<uint32_t> threshold_cache{0};

uint32_t cached_threshold()
{
    // Relaxed order is enough because the cache is one self-contained value; threads that race
    // here may each read the word.
    uint32_t cache = threshold_cache.load(std::memory_order_relaxed);
    // The flag bit tells a cached threshold of 0 from an empty cache.
    if (!(cache & cache_filled)) {
        cache = cache_filled | vklog::log_threshold(vklog::log_control_word());
        threshold_cache.store(cache, std::memory_order_relaxed);
    }
    return cache & ~cache_filled;
}

}  // namespace

extern "C" void vk_pf_log_msg(int level, const char *format, ...)
{
    char line[line_size] = {};
    if (static_cast<unsigned>(level) < cached_threshold())
        return;
    va_list args;
    va_start(args, format);
    if (vklog::log_control_word() & masked_bit) {
        vklog::Line masked{line, line_size, 0};
        vklog::log_format_masked(&masked, format, args);
    } else {
        std::vsnprintf(line, line_size, format, args);
    }
    va_end(args);
    line[line_size - 1] = '\0';
    vklog::end_full_line(line, line_size - 1);
    std::fputs(line, stdout);
}
