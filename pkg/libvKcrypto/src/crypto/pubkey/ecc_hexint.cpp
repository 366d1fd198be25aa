// Hexadecimal text of the curve table into big integers.
#include "vkcrypto/core.h"
#include "vkcrypto/ecc.h"

namespace {

// The -1 for other characters is what ends the scan in psEccReadHexInt.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

int32_t psEccReadHexInt(void *, pstm_t *a, const char *hex, int32_t len)
{
    if (len <= 0) {
        psTrace("TODO:  FIX MY CALLER TO HAVE A STRLEN!!!!\n");
        return PS_ARG_FAIL;
    }
    int16_t sign = PSTM_ZPOS;
    if (hex[0] == '-') {
        sign = PSTM_NEG;
        ++hex;
        --len;
    }
    int32_t count = 0;
    // The scan stops at the first character that is not hexadecimal, and the rest of the text is
    // ignored.
    while (count < len && hex_value(hex[count]) >= 0)
        ++count;
    // Eight characters fill one digit, rounded up: 9 characters need (9 + 7) / 8 = 2 digits.
    int32_t digits = (count + 7) / 8;
    if (digits > PSTM_MAX_DIGITS)
        return PS_LIMIT_FAIL;
    // At least one digit is requested, so that text without hexadecimal characters still gives an
    // allocated zero.
    int32_t rc = pstm_grow(a, digits > 0 ? digits : 1);
    if (rc != PS_SUCCESS)
        return rc;
    pstm_set_zero(a);
    // The last character is the lowest nibble of digit 0.
    for (int32_t i = 0; i < count; ++i) {
        int32_t nibble = count - 1 - i;
        // For "1A3" the 1 is nibble 2 and is shifted by 8; the OR relies on digits that start at
        // zero.
        a->dp[nibble / 8] |= static_cast<pstm_digit>(hex_value(hex[i])) << (4 * (nibble % 8));
    }
    a->used = static_cast<int16_t>(digits);
    a->sign = sign;
    pstm_trim(a);
    return PS_SUCCESS;
}
