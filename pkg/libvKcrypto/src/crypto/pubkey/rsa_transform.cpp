/*
 * Runs one raw RSA operation on big-endian bytes, adding and removing no padding. Arguments and
 * key are checked first, then the input becomes an integer below N. The public power is computed
 * and written out here, while rsa_private_op does the private one and writes the output itself.
 */
#include "vkcrypto/core.h"
#include "vkcrypto/rsa.h"

#include <cstring>

#include "crypto/math/pstm_internal.h"
#include "crypto/pubkey/rsa_private.h"

using pstm_detail::Temp;

namespace {

// An exponent of 1 or an even one makes no RSA key (e = 1 would hand out
// the plaintext as the ciphertext).
bool usable_public_exponent(const pstm_t &e)
{
    // The null test must stay ahead of the read of dp[0]; 3 and 65537 pass, 1, 2 and 4 do not.
    return e.dp != nullptr && pstm_compare_digit(&e, 3) >= 0 && (e.dp[0] & 1) != 0;
}

// Reads the big-endian input; -9 when it is not below N.
int32_t read_input(void *pool, const unsigned char *in, uint32_t inlen, const pstm_t *N, uint32_t modLen,
                   pstm_t *x)
{
    // Leading zeros add no value, so 257 bytes starting with a zero still fit a 256-byte modulus.
    while (inlen > 0 && in[0] == 0) {
        ++in;
        --inlen;
    }
    if (inlen > modLen)
        return PS_LIMIT_FAIL;
    int32_t rc = pstm_init_for_read_unsigned_bin(pool, x, inlen + 4);
    if (rc == PS_SUCCESS)
        rc = pstm_read_unsigned_bin(x, in, inlen);
    if (rc != PS_SUCCESS)
        return PS_FAILURE;
    return pstm_compare(x, N) < 0 ? PS_SUCCESS : PS_LIMIT_FAIL;
}

// The public result y right-aligned in size bytes, zeros in front.
int32_t write_output(void *pool, const pstm_t *y, unsigned char *out, uint32_t size)
{
    const int32_t len = pstm_unsigned_bin_size(y);
    if (len < 0 || static_cast<uint32_t>(len) > size)
        return PS_FAILURE;
    const uint32_t zeros = size - static_cast<uint32_t>(len);
    std::memset(out, 0, zeros);
    return pstm_to_unsigned_bin(pool, y, out + zeros) == PS_SUCCESS ? PS_SUCCESS : PS_FAILURE;
}

}  // namespace

int32_t psRsaTransform(void *pool, const unsigned char *in, uint32_t inlen, unsigned char *out,
                       uint32_t *outlen, const psRsaKey_t *key, int32_t type)
{
    if (in == nullptr || out == nullptr || key == nullptr || outlen == nullptr)
        return PS_ARG_FAIL;
    if (type != PS_RSA_PUBLIC && type != PS_RSA_PRIVATE)
        return PS_FAILURE;
    const int32_t modLen = pstm_unsigned_bin_size(&key->N);
    // On entry *outlen is the room at out; it is changed only on success.
    if (modLen <= 0 || key->size < static_cast<uint32_t>(modLen) || *outlen < key->size)
        return PS_FAILURE;
    if (!usable_public_exponent(key->e))
        return PS_FAILURE;

    Temp x, y;
    // The input is fully read into x before any output is written, so in and out may overlap.
    int32_t rc = read_input(pool, in, inlen, &key->N, static_cast<uint32_t>(modLen), &x.v);
    if (rc != PS_SUCCESS)
        return rc;
    if (type == PS_RSA_PRIVATE) {
        rc = rsa_private_op(pool, key, &x.v, out, key->size);
    } else {
        rc = pstm_init(pool, &y.v);
        if (rc == PS_SUCCESS)
            rc = pstm_pow_mod(pool, &x.v, &key->e, &key->N, &y.v);
        if (rc == PS_SUCCESS)
            rc = write_output(pool, &y.v, out, key->size);
    }
    // Failures of the random source or of memory also end up as PS_FAILURE here.
    if (rc != PS_SUCCESS)
        return PS_FAILURE;
    *outlen = key->size;
    return PS_SUCCESS;
}
