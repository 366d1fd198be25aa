// Big-endian byte strings of the provider's public-key calls to and from the
// library's big integers and mbed TLS integers.
#pragma once

#include <cstdint>

#include <mbedtls/bignum.h>

#include "vkcrypto/pstm.h"

namespace vkc::provider {

// A number given by the caller: a pointer and a non-zero length.
inline bool given(const uint8_t *bytes, uint32_t len)
{
    return bytes != nullptr && len != 0;
}

// A big integer wiped and released at the end of the scope.
struct Scoped_int {
    pstm_t v{};
    Scoped_int() = default;
    Scoped_int(const Scoped_int &) = delete;
    Scoped_int &operator=(const Scoped_int &) = delete;
    ~Scoped_int() { pstm_clear(&v); }
};

// a = the number of len bytes (a fresh record). false on a read failure.
bool import_int(pstm_t *a, const uint8_t *in, uint32_t len);

// The bytes of a without leading zeros; *len holds the room and receives the
// count. false when it does not fit (nothing written, *len unchanged).
bool export_int(const pstm_t *a, uint8_t *out, uint32_t *len);
bool export_mpi(const mbedtls_mpi *a, uint8_t *out, uint32_t *len);

// a in exactly `size` bytes, left-padded with zeros. false when it does not fit.
bool export_padded(const pstm_t *a, uint8_t *out, uint32_t size);

// A probabilistic prime test of the number of len bytes (error below 2^-80),
// with bases from the global generator.
bool is_probable_prime(const uint8_t *in, uint32_t len);

}  // namespace vkc::provider
