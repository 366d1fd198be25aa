/*
 * Prints to standard output with no level check and no masking. Two trace helpers add a location
 * and a newline; the buffered one prints its text as given.
 */
#include <cstdio>
#include <cstring>

#include "vklog/log.h"

extern "C" void log_flush(void)
{
    // A null stream flushes all open output streams, not just stdout.
    std::fflush(nullptr);
}

extern "C" int log_vprintf(const char *format, va_list args)
{
    return std::vprintf(format, args);
}

extern "C" int log_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

extern "C" void log_trace_func(const char *function, const char *format, ...)
{
    std::printf("%s(): ", function);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputs("\n", stdout);
}

extern "C" void log_trace_loc(const char *path, int line, const char *function, const char *format, ...)
{
    // Drops everything through the first "pkg/", so "/x/pkg/log/a.cpp" prints as "log/a.cpp".
    const char *cut = std::strstr(path, "pkg/");
    std::printf("%s:%d:%s():\n", cut ? cut + 4 : path, line, function);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputs("\n", stdout);
}

extern "C" void log_trace_buf(const char *format, ...)
{
    // Longer text is cut to 199 characters.
    char buffer[200] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stdout);
}
