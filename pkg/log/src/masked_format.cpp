/*
 * Formats a printf-style line in which numbers, strings and pointers appear as masked text, while
 * literal text, signs, padding and %c characters stay readable. log_format_masked copies literal
 * runs; at each percent sign parse_conversion fills a Conversion, then emit_conversion takes the
 * argument and writes the field. Both draw on the same Args, so arguments must be taken in format
 * order. Output goes through log_append, which goes on counting once the line is full.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "masked.h"

namespace vklog {
namespace {

// Widths beyond any line length only add dropped padding; the cap keeps the
// arithmetic small.
constexpr uint32_t max_width = 4096;
// Strings of this length or more are cut to it and masked with the large limit.
constexpr uint32_t long_string = 123;
constexpr uint32_t short_limit = 128;
// 123 bytes give 164 Base64 characters, 168 with the markers, which is more than the short limit
// holds.
constexpr uint32_t long_limit = 512;
// Must stay at the 64 bytes that log_format_decimal clears and fills.
constexpr uint32_t number_limit = 64;

// Selects the type va_arg reads; a mismatch would upset the arguments that follow.
enum class Length { none, hh, h, l, ll, j, z, t, big_l };

struct Conversion {
    uint32_t flags = 0;
    uint32_t width = 0;
    // -1 means none was given, while 0 cuts a string to nothing. Only emit_string uses it.
    int precision = -1;
    Length length = Length::none;
    char conversion = 0;
};

// The struct lets helpers advance one shared list by reference, even on platforms where va_list is
// an array type.
struct Args {
    va_list ap;
};

void append_repeated(char c, uint32_t count, Line *line)
{
    for (uint32_t i = 0; i < count; ++i)
        log_append(&c, 1, line);
}

// Writes a masked field with its sign and padding.
void emit_field(const char *text, uint32_t len, char sign, const Conversion &conv, Line *line)
{
    // The width applies to the masked text, not the original. For "%10d" of 5, one digit becomes
    // four Base64 characters plus four marker characters, so pad is 2.
    const uint32_t used = len + (sign ? 1 : 0);
    const uint32_t pad = conv.width > used ? conv.width - used : 0;
    // Left alignment is tested first and so wins over zero padding, as in printf.
    if (conv.flags & field_flag::left) {
        log_append(&sign, sign ? 1 : 0, line);
        log_append(text, len, line);
        append_repeated(' ', pad, line);
    } else if (conv.flags & field_flag::zero) {
        // The sign goes ahead of the zeros here, but after the spaces in the branch below.
        log_append(&sign, sign ? 1 : 0, line);
        append_repeated('0', pad, line);
        log_append(text, len, line);
    } else {
        append_repeated(' ', pad, line);
        log_append(&sign, sign ? 1 : 0, line);
        log_append(text, len, line);
    }
}

// Masked text can fill the buffer and leave no terminator, so the scan must stop at limit.
uint32_t masked_length(const char *out, uint32_t limit)
{
    return static_cast<uint32_t>(strnlen(out, limit));
}

uint64_t read_signed(const Conversion &conv, Args &args)
{
    switch (conv.length) {
    case Length::hh:
        // Types narrower than int arrive promoted. Narrowing and then widening extends the sign,
        // so -1 stays -1 in all 64 bits.
        return static_cast<uint64_t>(static_cast<signed char>(va_arg(args.ap, int)));
    case Length::h:
        return static_cast<uint64_t>(static_cast<short>(va_arg(args.ap, int)));
    case Length::l:
        return static_cast<uint64_t>(va_arg(args.ap, long));
    case Length::ll:
        return static_cast<uint64_t>(va_arg(args.ap, long long));
    case Length::j:
        return static_cast<uint64_t>(va_arg(args.ap, intmax_t));
    case Length::z:
        return static_cast<uint64_t>(static_cast<ptrdiff_t>(va_arg(args.ap, size_t)));
    case Length::t:
        return static_cast<uint64_t>(va_arg(args.ap, ptrdiff_t));
    default:
        return static_cast<uint64_t>(va_arg(args.ap, int));
    }
}

uint64_t read_unsigned(const Conversion &conv, Args &args)
{
    switch (conv.length) {
    case Length::hh:
        // Narrowing drops the upper bits: "%hhu" of 300 yields 44.
        return static_cast<unsigned char>(va_arg(args.ap, unsigned));
    case Length::h:
        return static_cast<unsigned short>(va_arg(args.ap, unsigned));
    case Length::l:
        return va_arg(args.ap, unsigned long);
    case Length::ll:
        return va_arg(args.ap, unsigned long long);
    case Length::j:
        return va_arg(args.ap, uintmax_t);
    case Length::z:
        return va_arg(args.ap, size_t);
    case Length::t:
        return static_cast<uint64_t>(va_arg(args.ap, ptrdiff_t));
    default:
        return va_arg(args.ap, unsigned);
    }
}

void emit_decimal(uint64_t value, Conversion conv, Line *line)
{
    // Not cleared here, because log_format_decimal zeroes it.
    char out[number_limit];
    char sign = 0;
    log_format_decimal(out, value, conv.flags, &sign);
    emit_field(out, masked_length(out, number_limit), sign, conv, line);
}

void emit_hex(uint64_t value, bool upper, bool prefix, const Conversion &conv, Line *line)
{
    const char *digit_set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A 64-bit value needs at most 16 hex digits.
    char digits[17] = {};
    char reversed[16];
    uint32_t n = 0;
    do {
        reversed[n++] = digit_set[value & 15];
        value >>= 4;
    } while (value != 0);
    for (uint32_t i = 0; i < n; ++i)
        digits[i] = reversed[n - 1 - i];
    // The prefix is written unmasked, and emit_field doesn't count it towards the width.
    if (prefix)
        log_append(upper ? "0X" : "0x", 2, line);
    char out[number_limit] = {};
    log_mask_field(out, number_limit, digits, n);
    emit_field(out, masked_length(out, number_limit), 0, conv, line);
}

void emit_string(const char *s, Conversion conv, Line *line)
{
    // Strings are padded with spaces even when the 0 flag is given.
    conv.flags &= ~field_flag::zero;
    if (s == nullptr)
        s = "<null>";
    // With a precision the string needs no terminator within that length: "%.3s" reads at most
    // three bytes.
    uint32_t len = static_cast<uint32_t>(conv.precision >= 0 ? strnlen(s, static_cast<size_t>(conv.precision))
                                                             : strlen(s));
    // An empty string gives only its padding; masking it would print the bare markers "{##}".
    if (len == 0) {
        emit_field("", 0, 0, conv, line);
        return;
    }
    uint32_t limit = short_limit;
    if (len >= long_string) {
        len = long_string;
        limit = long_limit;
    }
    char out[long_limit] = {};
    log_mask_field(out, limit, s, len);
    emit_field(out, masked_length(out, limit), 0, conv, line);
}

void store_count(const Conversion &conv, uint32_t count, Args &args)
{
    // The count includes characters that didn't fit the line. The length modifier picks the
    // pointer type and so how many bytes are written.
    switch (conv.length) {
    case Length::hh:
        *va_arg(args.ap, signed char *) = static_cast<signed char>(count);
        break;
    case Length::h:
        *va_arg(args.ap, short *) = static_cast<short>(count);
        break;
    case Length::l:
        *va_arg(args.ap, long *) = count;
        break;
    case Length::ll:
        *va_arg(args.ap, long long *) = count;
        break;
    case Length::j:
        *va_arg(args.ap, intmax_t *) = count;
        break;
    case Length::z:
        *va_arg(args.ap, size_t *) = count;
        break;
    case Length::t:
        *va_arg(args.ap, ptrdiff_t *) = count;
        break;
    default:
        *va_arg(args.ap, int *) = static_cast<int>(count);
        break;
    }
}

// Takes the argument of a conversion that is not formatted, so that later
// conversions read their own arguments.
void skip_argument(const Conversion &conv, Args &args)
{
    switch (conv.conversion) {
    case 'o':
        // Called only to move the list on; the value is dropped.
        read_unsigned(conv, args);
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // long double can be passed differently from double, so the type read must match the
        // modifier.
        if (conv.length == Length::big_l)
            va_arg(args.ap, long double);
        else
            va_arg(args.ap, double);
        break;
    default:
        break;
    }
}

uint32_t add_digit(uint32_t value, char digit)
{
    // value never exceeds 4096 here, so the product stays below 41000 and can't overflow.
    const uint32_t next = value * 10 + static_cast<uint32_t>(digit - '0');
    return next < max_width ? next : max_width;
}

// Reads flags, width, precision and length up to the conversion character.
const char *parse_conversion(const char *p, Conversion &conv, Args &args)
{
    // Flags may come in any order and repeat. In "%05d" the 0 is taken here as a flag, leaving 5
    // as the width.
    for (;; ++p) {
        if (*p == '-')
            conv.flags |= field_flag::left;
        else if (*p == '+')
            conv.flags |= field_flag::plus;
        else if (*p == ' ')
            conv.flags |= field_flag::space;
        else if (*p == '#')
            conv.flags |= field_flag::alternate;
        else if (*p == '0')
            conv.flags |= field_flag::zero;
        else
            break;
    }
    if (*p == '*') {
        // The width argument precedes the value, so it must be taken now. -8 means left-aligned
        // with width 8.
        const int w = va_arg(args.ap, int);
        if (w < 0)
            conv.flags |= field_flag::left;
        // Negating as unsigned is defined even for the most negative int.
        const uint32_t magnitude = w < 0 ? 0u - static_cast<uint32_t>(w) : static_cast<uint32_t>(w);
        conv.width = magnitude < max_width ? magnitude : max_width;
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p)
        conv.width = add_digit(conv.width, *p);
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            const int v = va_arg(args.ap, int);
            // A negative precision counts as none given, as in printf.
            conv.precision = v < 0 ? -1 : static_cast<int>(std::min(static_cast<uint32_t>(v), max_width));
            ++p;
        } else {
            // A dot without digits means precision 0.
            uint32_t precision = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                precision = add_digit(precision, *p);
            conv.precision = static_cast<int>(precision);
        }
    }
    // The two-letter modifiers are tested first; otherwise "hhd" would parse as h with conversion
    // character 'h'.
    if (p[0] == 'h' && p[1] == 'h') {
        conv.length = Length::hh;
        p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
        conv.length = Length::ll;
        p += 2;
    } else if (*p == 'h') {
        conv.length = Length::h;
        ++p;
    } else if (*p == 'l') {
        conv.length = Length::l;
        ++p;
    } else if (*p == 'j') {
        conv.length = Length::j;
        ++p;
    } else if (*p == 'z') {
        conv.length = Length::z;
        ++p;
    } else if (*p == 't') {
        conv.length = Length::t;
        ++p;
    } else if (*p == 'L') {
        conv.length = Length::big_l;
        ++p;
    }
    // This can be the format's terminator, which the caller must check before using the
    // conversion.
    conv.conversion = *p;
    return p;
}

void emit_conversion(Conversion &conv, Args &args, Line *line)
{
    switch (conv.conversion) {
    case 'd':
    case 'i':
        // Makes log_format_decimal split off a minus sign; 'u' leaves it unset.
        conv.flags |= field_flag::is_signed;
        emit_decimal(read_signed(conv, args), conv, line);
        break;
    case 'u':
        emit_decimal(read_unsigned(conv, args), conv, line);
        break;
    case 'x':
    case 'X':
        emit_hex(read_unsigned(conv, args), conv.conversion == 'X', conv.flags & field_flag::alternate, conv,
                 line);
        break;
    case 'p':
        // Pointers get the 0x prefix with or without the # flag.
        emit_hex(reinterpret_cast<uintptr_t>(va_arg(args.ap, void *)), false, true, conv, line);
        break;
    case 's':
        emit_string(va_arg(args.ap, const char *), conv, line);
        break;
    case 'c': {
        // A zero character adds nothing, since log_append stops at a zero byte.
        const char c = static_cast<char>(va_arg(args.ap, int));
        log_append(&c, 1, line);
        break;
    }
    case '%':
        log_append("%", 1, line);
        break;
    case 'n':
        store_count(conv, line->position, args);
        break;
    default:
        // The value is taken but not printed: "%5.2f" appears as "%f".
        skip_argument(conv, args);
        log_append("%", 1, line);
        log_append(&conv.conversion, 1, line);
        break;
    }
}

}  // namespace

void log_format_masked(Line *line, const char *format, va_list args)
{
    Args a;
    // Works on a copy, so the caller's list isn't advanced.
    va_copy(a.ap, args);
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char *next = strchr(p, '%');
            const uint32_t n = next ? static_cast<uint32_t>(next - p) : static_cast<uint32_t>(strlen(p));
            log_append(p, n, line);
            p += n;
            continue;
        }
        Conversion conv;
        p = parse_conversion(p + 1, conv, a);
        // The format ended inside a conversion, so "abc%5" prints "abc%". Leaving the loop keeps p
        // from stepping past the terminator.
        if (*p == '\0') {
            log_append("%", 1, line);
            break;
        }
        emit_conversion(conv, a, line);
        ++p;
    }
    va_end(a.ap);
    if (line->position < line->capacity)
        line->buffer[line->position] = '\0';
    // Ends a line that overflowed, where position is past the buffer. The capacity must be at
    // least 1.
    line->buffer[line->capacity - 1] = '\0';
}

}  // namespace vklog
