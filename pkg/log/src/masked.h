// Pieces of the masked line formatter.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vklog {

// A line under construction: characters past the capacity are counted but
// not stored.
struct Line {
    char *buffer;
    uint32_t capacity;
    uint32_t position;
};

// Conversion flags.
namespace field_flag {
inline constexpr uint32_t left = 1u << 0;
inline constexpr uint32_t plus = 1u << 1;
inline constexpr uint32_t space = 1u << 2;
inline constexpr uint32_t alternate = 1u << 3;
inline constexpr uint32_t zero = 1u << 4;
inline constexpr uint32_t is_signed = 1u << 5;
}  // namespace field_flag

// Appends up to n characters of text, stopping at its first zero byte; returns
// how many were consumed.
uint32_t log_append(const char *text, uint32_t n, Line *line);

// Writes "{#", the Base64 text of the kernel's transform of bytes and "#}"
// into out (zeroed by the caller, no terminator added), cut to fit out_size.
char *log_mask_field(char *out, uint32_t out_size, const char *bytes, uint32_t len);

// Masked decimal digits of value into the 64-byte out; *sign receives the
// sign character, or 0 for none.
void log_format_decimal(char *out, uint64_t value, uint32_t flags, char *sign);

// Formats into line with every number, string and pointer field masked.
void log_format_masked(Line *line, const char *format, va_list args);

// Standard Base64 with padding; out must hold 4 * ((len + 2) / 3) bytes.
// Returns the text length.
size_t base64_encode(const uint8_t *in, size_t len, char *out);

// The kernel's log-control word, read afresh.
uint32_t log_control_word();

// Bits 2-4 of the log-control word.
inline uint32_t log_threshold(uint32_t word)
{
    return (word >> 2) & 7u;
}

// Line-end rule for a line that filled its buffer: its last character becomes
// a newline.
void end_full_line(char *line, size_t max_chars);

}  // namespace vklog
