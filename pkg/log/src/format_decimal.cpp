/*
 * Turns a 64-bit value into decimal digits and has them masked, handing the sign back separately
 * so that it stays readable.
 */
#include <cstring>

#include "masked.h"

namespace vklog {

void log_format_decimal(char *out, uint64_t value, uint32_t flags, char *sign)
{
    char digits[64] = {};
    // log_mask_field adds no terminator; this fill lets the length be found later.
    std::memset(out, 0, 64);
    *sign = 0;
    uint64_t magnitude = value;
    const bool negative = (flags & field_flag::is_signed) && static_cast<int64_t>(value) < 0;
    if (negative)
        magnitude = 0 - value;  // unsigned negation: defined for the most negative value too
    if (negative)
        *sign = '-';
    else if (flags & field_flag::plus)
        *sign = '+';
    else if (flags & field_flag::space)
        *sign = ' ';

    char reversed[24];
    uint32_t n = 0;
    // Tests last, so that zero still yields one digit.
    do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (uint32_t i = 0; i < n; ++i)
        digits[i] = reversed[n - 1 - i];
    log_mask_field(out, 64, digits, n);
}

}  // namespace vklog
