/*
 * Moves unsigned numbers between byte buffers and two big-integer types, and tests candidates for
 * primality. The exports measure the number and compare it with the room before they write.
 * Failures of the libraries underneath come back as plain false.
 */
#include "core/provider_numbers.h"

#include <cstring>

#include "crypto/math/ct.h"
#include "vkcrypto/core.h"

namespace vkc::provider {

namespace {

constexpr int kPrimeRounds = 40;

}  // namespace

bool import_int(pstm_t *a, const uint8_t *in, uint32_t len)
{
    if (pstm_init_for_read_unsigned_bin(nullptr, a, len) != PS_SUCCESS)
        return false;
    if (pstm_read_unsigned_bin(a, in, len) == PS_SUCCESS)
        return true;
    // The integer was already allocated, so it is released here and the caller has nothing to
    // clear after false.
    pstm_clear(a);
    return false;
}

// The length of a number handed out is public, also for a private key.
bool export_int(const pstm_t *a, uint8_t *out, uint32_t *len)
{
    const int32_t size = ct::declassified(pstm_unsigned_bin_size(a));
    if (size < 0 || static_cast<uint32_t>(size) > *len || pstm_to_unsigned_bin(nullptr, a, out) != PS_SUCCESS)
        return false;
    *len = static_cast<uint32_t>(size);
    return true;
}

bool export_mpi(const mbedtls_mpi *a, uint8_t *out, uint32_t *len)
{
    // Zero has size 0 in mbed TLS, so it exports as no bytes with *len set to 0.
    const size_t size = mbedtls_mpi_size(a);
    if (size > *len || mbedtls_mpi_write_binary(a, out, size) != 0)
        return false;
    *len = static_cast<uint32_t>(size);
    return true;
}

bool export_padded(const pstm_t *a, uint8_t *out, uint32_t size)
{
    const int32_t used = pstm_unsigned_bin_size(a);
    // The sign is tested first because the cast would turn a negative size into a huge one.
    if (used < 0 || static_cast<uint32_t>(used) > size)
        return false;
    // A 30-byte number in 32 bytes gives pad 2: two zeros, then the number from out + 2.
    const uint32_t pad = size - static_cast<uint32_t>(used);
    std::memset(out, 0, pad);
    return pstm_to_unsigned_bin(nullptr, a, out + pad) == PS_SUCCESS;
}

bool is_probable_prime(const uint8_t *in, uint32_t len)
{
    mbedtls_mpi x;
    mbedtls_mpi_init(&x);
    // A failed read or a failing generator also counts as not prime.
    const bool prime = mbedtls_mpi_read_binary(&x, in, len) == 0 &&
                       mbedtls_mpi_is_prime_ext(&x, kPrimeRounds, psRandomBytes, nullptr) == 0;
    mbedtls_mpi_free(&x);
    return prime;
}

}  // namespace vkc::provider
