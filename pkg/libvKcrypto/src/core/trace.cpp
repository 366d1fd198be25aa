/*
 * Writes trace and error text straight to standard output. The error and assertion printers put
 * the source position first and end the line, while the plain trace calls add nothing to the
 * caller's text.
 */
#include "vkcrypto/core.h"

#include <cstdio>

void psTrace(const char *text)
{
    std::fputs(text, stdout);
}

// The format must hold a single conversion, and it must suit a string.
void psTraceStr(const char *format, const char *value)
{
    std::printf(format, value);
}

void psTraceInt(const char *format, int value)
{
    std::printf(format, value);
}

void psTracePtr(const char *format, const void *value)
{
    std::printf(format, value);
}

void psPrintAssert(const char *file, int line, const char *condition)
{
    std::printf("psAssert %s:%d %s\n", file, line, condition);
}

void psPrintError(const char *file, int line, const char *message)
{
    std::printf("psError %s:%d %s\n", file, line, message);
}

void psPrintErrorStr(const char *file, int line, const char *format, const char *value)
{
    std::printf("psError %s:%d ", file, line);
    std::printf(format, value);
    std::printf("\n");
}

void psPrintErrorInt(const char *file, int line, const char *format, int value)
{
    std::printf("psError %s:%d ", file, line);
    std::printf(format, value);
    std::printf("\n");
}
