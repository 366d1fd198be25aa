/*
 * Turns bytes into padded Base64 text, four characters for each group of up to three bytes.
 */
#include "masked.h"

namespace vklog {

size_t base64_encode(const uint8_t *in, size_t len, char *out)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t n = 0;
    for (size_t i = 0; i < len; i += 3) {
        const size_t left = len - i;
        // Missing bytes of a short last group count as zero, so the single byte 0x4D becomes
        // "TQ==".
        const uint32_t group = (uint32_t{in[i]} << 16) | (left > 1 ? uint32_t{in[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{in[i + 2]} : 0);
        out[n++] = alphabet[(group >> 18) & 63];
        out[n++] = alphabet[(group >> 12) & 63];
        out[n++] = left > 1 ? alphabet[(group >> 6) & 63] : '=';
        out[n++] = left > 2 ? alphabet[group & 63] : '=';
    }
    return n;
}

}  // namespace vklog
