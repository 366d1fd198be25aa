/*
 * Moves integers between pstm_t and mbed TLS by writing the value as big-endian bytes into a
 * temporary buffer and reading it back in the other form, with each error reported as PS_FAILURE.
 */
#include "dsa_mpi.h"

#include "padded_int.h"
#include "scoped.h"

namespace pubkey_detail {

int32_t mpi_from_pstm(const pstm_t *a, mbedtls_mpi *X)
{
    int32_t len = pstm_unsigned_bin_size(a);
    // The bytes carry only the magnitude, so a negative value is refused here and does not lose
    // its sign.
    if (a->sign != PSTM_ZPOS || len < 0)
        return PS_FAILURE;
    WipedBytes buf(static_cast<size_t>(len));
    if (pstm_to_unsigned_bin(nullptr, a, buf.data()) != PS_SUCCESS)
        return PS_FAILURE;
    return mpi_from_bytes(buf.data(), static_cast<uint32_t>(len), X);
}

int32_t pstm_from_mpi(const mbedtls_mpi *X, pstm_t *a)
{
    size_t len = mbedtls_mpi_size(X);
    WipedBytes buf(len);
    if (mbedtls_mpi_write_binary(X, buf.data(), len) != 0)
        return PS_FAILURE;
    return read_new_int(nullptr, buf.data(), static_cast<uint32_t>(len), a) == PS_SUCCESS ? PS_SUCCESS
                                                                                          : PS_FAILURE;
}

int32_t mpi_from_bytes(const unsigned char *in, uint32_t len, mbedtls_mpi *X)
{
    return mbedtls_mpi_read_binary(X, in, len) == 0 ? PS_SUCCESS : PS_FAILURE;
}

}  // namespace pubkey_detail
