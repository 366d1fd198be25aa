#include "vkcrypto/core.h"

#include <cstdio>

namespace {

constexpr int bytes_per_line = 16;

char printable(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

// One line per 16 bytes: offset, hex bytes, padding for a short line, printable column.
// The line is labelled with its offset into the data, not its address, so a dump
// does not disclose the memory layout.
void dump_lines(const unsigned char *data, int len)
{
    for (int start = 0; start < len; start += bytes_per_line) {
        const int count = len - start < bytes_per_line ? len - start : bytes_per_line;
        char text[bytes_per_line + 1];
        std::printf("\n0x%04x:", static_cast<unsigned>(start));
        for (int i = 0; i < count; ++i) {
            std::printf("%02x ", data[start + i]);
            text[i] = printable(data[start + i]);
        }
        text[count] = '\0';
        for (int i = count; i < bytes_per_line; ++i)
            std::printf("   ");
        std::printf("  %s", text);
    }
    std::printf("\n");
}

void dump_c_string(const unsigned char *data, int len)
{
    std::printf("\"");
    for (int i = 0; i < len; ++i) {
        if (i % bytes_per_line == 0)
            std::printf("\"\n\"");
        std::printf("\\x%02x", data[i]);
    }
    std::printf("\"\n");
}

}  // namespace

void psTraceBytes(const char *title, const unsigned char *data, int len)
{
    if (data == nullptr || len < 0)
        len = 0;
    if (title != nullptr) {
        std::printf("psTraceBytes(%s, %d);", title, len);
        dump_lines(data, len);
    } else {
        dump_c_string(data, len);
    }
}
