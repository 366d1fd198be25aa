/*
 * Converts between bytes and hex text, reverses buffers in place and prints dumps. Both decoders
 * get their digit values through char_to_ascii, which rests on hex_digit_value and logs what it
 * rejects. hex_decode_checked stops at a rejected digit, while hex_decode filters with isxdigit
 * first and keeps a zero half. No state is held between calls.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "encoding.h"
#include "vklog/log.h"

namespace {

constexpr uint32_t dump_line = 16;

}  // namespace

void bytes_reverse(uint8_t *buf, uint32_t len)
{
    if (buf == nullptr)
        return;
    // j stays one past the partner of i, so the loop stops at the middle and length 0 swaps
    // nothing. For len 5 the swaps are 0 with 4 and 1 with 3.
    for (uint32_t i = 0, j = len; i + 1 < j; ++i, --j) {
        const uint8_t t = buf[i];
        buf[i] = buf[j - 1];
        buf[j - 1] = t;
    }
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int char_to_ascii(char c, uint8_t *value)
{
    const int v = hex_digit_value(c);
    if (v < 0 || value == nullptr) {
        vk_pf_log_err("invalid char '%c' \n\n", c);
        return -1;
    }
    *value = static_cast<uint8_t>(v);
    return 0;
}

int hex_decode_checked(const char *hex, uint8_t *out, uint32_t *out_len)
{
    if (hex == nullptr || hex[0] == '\0' || out == nullptr || out_len == nullptr)
        return -1;
    const size_t digits = std::strlen(hex);
    // Rounded up for an odd last digit: 3 digits need (3 + 1) / 2 = 2 bytes.
    if ((digits + 1) / 2 > *out_len)
        return -1;
    uint32_t written = 0;
    for (size_t i = 0; i < digits; i += 2) {
        uint8_t high = 0;
        uint8_t low = 0;
        int err = char_to_ascii(hex[i], &high);
        if (err == 0 && i + 1 < digits)
            err = char_to_ascii(hex[i + 1], &low);
        // Earlier bytes may already be in out, while *out_len still holds the room given on entry.
        if (err != 0)
            return err;
        out[written++] = static_cast<uint8_t>(high << 4 | low);
    }
    *out_len = written;
    return 0;
}

int hex_decode(uint8_t *out, const char *hex, uint32_t len)
{
    if (out == nullptr || hex == nullptr || len % 2 != 0)
        return -1;
    uint32_t written = 0;
    // hex[i] is tested before hex[i + 1], so nothing behind the terminator is read; a lone last
    // digit is dropped.
    for (uint32_t i = 0; i < len && hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        uint8_t high = 0;
        uint8_t low = 0;
        if (std::isxdigit(static_cast<unsigned char>(hex[i])))
            char_to_ascii(hex[i], &high);
        if (std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
            char_to_ascii(hex[i + 1], &low);
        out[written++] = static_cast<uint8_t>(high << 4 | low);
    }
    return static_cast<int>(written);
}

int hex_encode(char *out, const uint8_t *in, uint32_t n)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    if (out == nullptr || in == nullptr || n < 1)
        return -1;
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 0xF];
    }
    out[2 * size_t{n}] = '\0';
    return 0;
}

void hex_dump(const uint8_t *data, uint32_t len)
{
    if (data == nullptr)
        return;
    std::printf("mem len %x\n", len);
    for (uint32_t line = 0; line < len; line += dump_line) {
        std::printf("%07x:", line);
        // Runs to the full 16 columns even on a short last line, so that the text column stays
        // aligned.
        for (uint32_t i = line; i < line + dump_line; ++i) {
            if (i < len)
                std::printf(" %02x", data[i]);
            else
                std::printf("   ");
        }
        std::printf("  ");
        for (uint32_t i = line; i < line + dump_line; ++i) {
            const int c = i < len ? data[i] : ' ';
            std::putchar(i < len && !std::isprint(c) ? '.' : c);
        }
        std::putchar('\n');
    }
}
