/*
 * Converts between big integers and big-endian byte strings, padding on the left when writing.
 */
#include "padded_int.h"

#include <cstring>

#include "vkcrypto/errors.h"

namespace pubkey_detail {

int32_t write_padded_int(const pstm_t *a, unsigned char *out, uint32_t size)
{
    int32_t len = pstm_unsigned_bin_size(a);
    if (a->sign != PSTM_ZPOS || len < 0 || static_cast<uint32_t>(len) > size)
        return PS_LIMIT_FAIL;
    // The value 0x0102 in 4 bytes has pad 2 and becomes 00 00 01 02.
    uint32_t pad = size - static_cast<uint32_t>(len);
    std::memset(out, 0, pad);
    return pstm_to_unsigned_bin(nullptr, a, out + pad);
}

int32_t read_new_int(void *pool, const unsigned char *in, uint32_t len, pstm_t *a)
{
    int32_t rc = pstm_init_for_read_unsigned_bin(pool, a, len);
    if (rc != PS_SUCCESS)
        return rc;
    rc = pstm_read_unsigned_bin(a, in, len);
    // Releases the digits allocated above, so a failed read leaves nothing for the caller to free.
    if (rc != PS_SUCCESS)
        pstm_clear(a);
    return rc;
}

}  // namespace pubkey_detail
