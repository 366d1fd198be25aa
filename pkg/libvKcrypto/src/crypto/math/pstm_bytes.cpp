// Conversions between big integers and byte strings, and their sizes.
#include "pstm_internal.h"
#include "secret_limbs.h"

using namespace pstm_detail;

// Longest magnitude read from bytes: the record limit.
static constexpr uint32_t max_read_bytes = PSTM_MAX_DIGITS * sizeof(pstm_digit);

// Reads `len` bytes into a's digits; byte k of the string (counting from its
// least significant end) lands in digit k / 4. Refuses longer magnitudes than a
// record holds rather than dropping their top. Keys are read through here, so
// nothing depends on the byte values but the digit count the value gets.
static int32_t read_bytes(pstm_t *a, const unsigned char *buf, uint32_t len, bool bigEndian)
{
    auto byte_at = [&](uint32_t k) { return bigEndian ? buf[len - 1 - k] : buf[k]; };
    const uint32_t take = len < max_read_bytes ? len : max_read_bytes;
    uint32_t beyond = 0;
    for (uint32_t k = take; k < len; ++k)
        beyond |= byte_at(k);
    if (ct::declassified(beyond) != 0)
        return PS_LIMIT_FAIL;
    int32_t digits = static_cast<int32_t>((take + 3) / 4);
    int32_t rc = reserve(a, digits);
    if (rc != PS_SUCCESS)
        return rc;
    pstm_set_zero(a);
    for (uint32_t k = 0; k < take; ++k)
        a->dp[k / 4] |= static_cast<pstm_digit>(byte_at(k)) << (8 * (k % 4));
    settle_used(a, digits);
    return PS_SUCCESS;
}

int32_t pstm_read_unsigned_bin(pstm_t *a, const unsigned char *buf, uint32_t len)
{
    return read_bytes(a, buf, len, true);
}

int32_t pstm_read_limbs(pstm_t *a, const unsigned char *buf, uint32_t len)
{
    return read_bytes(a, buf, len, false);
}

// Keys are measured through here too, so the bits of the top digit are
// counted without a branch on them.
int32_t pstm_bit_length(const pstm_t *a)
{
    if (a->used == 0)
        return 0;
    const pstm_digit top = a->dp[a->used - 1];
    int32_t bits = (a->used - 1) * PSTM_DIGIT_BITS;
    for (int i = 0; i < PSTM_DIGIT_BITS; ++i)
        bits += static_cast<int32_t>(ct::mask_nonzero<pstm_digit>(top >> i) & 1);
    return bits;
}

int32_t pstm_unsigned_bin_size(const pstm_t *a)
{
    return (pstm_bit_length(a) + 7) / 8;
}

static unsigned char byte_of(const pstm_t *a, int32_t k)
{
    return static_cast<unsigned char>(a->dp[k / 4] >> (8 * (k % 4)));
}

// The number of bytes written is the caller's to know (it sized the buffer).
int32_t pstm_to_unsigned_bin(void *, const pstm_t *a, unsigned char *out)
{
    int32_t n = ct::declassified(pstm_unsigned_bin_size(a));
    for (int32_t k = 0; k < n; ++k)
        out[n - 1 - k] = byte_of(a, k);
    return PS_SUCCESS;
}

int32_t pstm_to_le_bin(void *, const pstm_t *a, unsigned char *out)
{
    int32_t n = ct::declassified(pstm_unsigned_bin_size(a));
    for (int32_t k = 0; k < n; ++k)
        out[k] = byte_of(a, k);
    return PS_SUCCESS;
}
