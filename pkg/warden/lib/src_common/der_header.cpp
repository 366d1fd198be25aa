/*
 * Reads the tag and length in front of a DER element, refusing a length that is not in its
 * shortest form or runs past the buffer, and reports where the content starts.
 */
#include "der_header.h"

namespace {

constexpr uint8_t tag_number_mask = 0x1F;
constexpr uint8_t long_form = 0x80;
constexpr uint32_t long_form_max_bytes = 4;

}  // namespace

int read_der_header(const uint8_t *der, uint32_t len, Der_header *out)
{
    uint32_t pos = 0;
    if (len < 2)
        return -1;
    uint32_t tag = der[pos++];
    if ((tag & tag_number_mask) == tag_number_mask)
        tag = tag << 8 | der[pos++];
    if (pos >= len)
        return -1;
    const uint8_t first = der[pos++];
    uint32_t size = first;
    if (first & long_form) {
        const uint32_t count = first & ~long_form;
        // 0x80 is the indefinite form, which DER does not have.
        if (count == 0 || count > long_form_max_bytes || count > len - pos || der[pos] == 0)
            return -1;
        size = 0;
        for (uint32_t i = 0; i < count; ++i)
            size = size << 8 | der[pos++];
        // 81 80 passes as 128, while 81 7F is refused.
        if (size < long_form)
            return -1;  // the short form would do
    }
    // pos never exceeds len here, so the subtraction cannot wrap as pos + size could.
    if (size > len - pos)
        return -1;
    *out = {tag, pos, size};
    return 0;
}
