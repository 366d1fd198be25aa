/*
 * Formats an unmasked line, ends it with a newline if it was cut, and writes it to standard
 * output.
 */
#include <cstdio>

#include "masked.h"
#include "vklog/log.h"

namespace {

constexpr size_t line_size = 197;

}  // namespace

extern "C" void log_vmsg(int level, const char *format, va_list args)
{
    // The cast makes a negative level a huge one, so it passes any threshold.
    if (static_cast<unsigned>(level) < vklog::log_threshold(vklog::log_control_word()))
        return;
    char line[line_size] = {};
    std::vsnprintf(line, sizeof line, format, args);
    vklog::end_full_line(line, line_size - 1);
    std::fputs(line, stdout);
}

extern "C" void log_msg(int /*module*/, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_vmsg(level, format, args);
    va_end(args);
}
