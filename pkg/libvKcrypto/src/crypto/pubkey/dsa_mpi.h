// mbed TLS integers of the DSA code and their passage to and from pstm_t.
#pragma once

#include <cstdint>

#include <mbedtls/bignum.h>

#include "vkcrypto/pstm.h"

namespace pubkey_detail {

// Freed (and wiped) when it goes out of scope.
struct ScopedMpi {
    mbedtls_mpi v;
    ScopedMpi() { mbedtls_mpi_init(&v); }
    ScopedMpi(const ScopedMpi &) = delete;
    ScopedMpi &operator=(const ScopedMpi &) = delete;
    ~ScopedMpi() { mbedtls_mpi_free(&v); }
};

// X = a (non-negative). 0 or -1.
int32_t mpi_from_pstm(const pstm_t *a, mbedtls_mpi *X);
// a = X as a new record (a must be empty or already cleared). 0 or -1.
int32_t pstm_from_mpi(const mbedtls_mpi *X, pstm_t *a);
// X = the big-endian value of len bytes. 0 or -1.
int32_t mpi_from_bytes(const unsigned char *in, uint32_t len, mbedtls_mpi *X);

}  // namespace pubkey_detail
