// RSA key generation by mbed TLS, with a generator of its own seeded from the
// secure monitor's entropy for the length of one call.
#include "vkcrypto/core.h"
#include "vkcrypto/rsa.h"

#include <cstring>

#include <mbedtls/bignum.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/rsa.h>

#include "crypto/pubkey/rsa_key.h"

namespace {

// The bytes that the entropy pool must gather from the source before it gives any output.
constexpr size_t kEntropyThreshold = 32;

// Owns the mbed TLS state of one call and releases it on every return path. The generator keeps a
// pointer to the entropy context, so the struct must not be copied, and entropy is freed last.
struct KeyGenContext {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_rsa_context rsa;
    KeyGenContext()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
    }
    KeyGenContext(const KeyGenContext &) = delete;
    KeyGenContext &operator=(const KeyGenContext &) = delete;
    ~KeyGenContext()
    {
        mbedtls_rsa_free(&rsa);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

// The integers of a generated key, in the order of the fields they fill.
enum Part { kN, kE, kD, kP, kQ, kDP, kDQ, kQP, kParts };

// Initialising all the integers up front lets the destructor free them even when an export stops
// halfway.
struct Mpis {
    mbedtls_mpi v[kParts];
    Mpis()
    {
        for (mbedtls_mpi &m : v)
            mbedtls_mpi_init(&m);
    }
    Mpis(const Mpis &) = delete;
    Mpis &operator=(const Mpis &) = delete;
    ~Mpis()
    {
        for (mbedtls_mpi &m : v)
            mbedtls_mpi_free(&m);
    }
};

int32_t seed(KeyGenContext &ctx)
{
    if (mbedtls_entropy_add_source(&ctx.entropy, psHardwarePoll, nullptr, kEntropyThreshold,
                                   MBEDTLS_ENTROPY_SOURCE_STRONG) != 0)
        return PS_PLATFORM_FAIL;
    if (mbedtls_ctr_drbg_seed(&ctx.drbg, mbedtls_entropy_func, &ctx.entropy, nullptr, 0) != 0)
        return PS_PLATFORM_FAIL;
    return PS_SUCCESS;
}

// Carries the value over as big-endian bytes on the stack. On a failed read `to` may already own
// digits; psRsaGenerateKey clears them with the rest of the key.
int32_t copyInteger(void *pool, const mbedtls_mpi *from, pstm_t *to)
{
    unsigned char bytes[MBEDTLS_MPI_MAX_SIZE];
    const size_t len = mbedtls_mpi_size(from);
    int32_t rc = PS_FAILURE;
    if (len <= sizeof bytes && mbedtls_mpi_write_binary(from, bytes, len) == 0) {
        rc = pstm_init_for_read_unsigned_bin(pool, to, static_cast<uint32_t>(len));
        if (rc == PS_SUCCESS)
            rc = pstm_read_unsigned_bin(to, bytes, static_cast<uint32_t>(len));
    }
    // The buffer may have held d or a prime, so it is wiped on failure as well.
    memset_s(bytes, sizeof bytes, 0, len);
    return rc;
}

int32_t copyKey(void *pool, const Mpis &m, psRsaKey_t *key)
{
    // Must follow the order of Part, because the loop pairs the two by index.
    pstm_t *const fields[kParts] = {&key->N, &key->e,  &key->d,  &key->p,
                                    &key->q, &key->dP, &key->dQ, &key->qP};
    for (int part = 0; part < kParts; ++part) {
        if (copyInteger(pool, &m.v[part], fields[part]) != PS_SUCCESS)
            return PS_FAILURE;
    }
    return PS_SUCCESS;
}

}  // namespace

// The caller's record stays untouched until the key has been generated and exported. It is then
// overwritten without being cleared, so it must not own any integers on entry.
int32_t psRsaGenerateKey(void *pool, psRsaKey_t *key, uint32_t bits, int32_t e)
{
    if (key == nullptr || bits < 128 || e < 3)
        return PS_ARG_FAIL;
    KeyGenContext ctx;
    // A generator that could not be seeded would hand out predictable primes.
    int32_t rc = seed(ctx);
    if (rc != PS_SUCCESS)
        return rc;
    if (mbedtls_rsa_gen_key(&ctx.rsa, mbedtls_ctr_drbg_random, &ctx.drbg, bits, e) != 0)
        return PS_ARG_FAIL;
    Mpis m;
    // The exports take N, P, Q, D, E, an order that differs from Part, hence the indexing by name.
    if (mbedtls_rsa_export(&ctx.rsa, &m.v[kN], &m.v[kP], &m.v[kQ], &m.v[kD], &m.v[kE]) != 0 ||
        mbedtls_rsa_export_crt(&ctx.rsa, &m.v[kDP], &m.v[kDQ], &m.v[kQP]) != 0)
        return PS_ARG_FAIL;

    // Zeroed before copying, so that after a partial copy rsaClearKey meets only filled or zero
    // fields.
    std::memset(key, 0, sizeof *key);
    if (copyKey(pool, m, key) != PS_SUCCESS) {
        rsaClearKey(key);
        return PS_MEM_FAIL;
    }
    // Bytes of the modulus rounded up: 2048 bits give 256. The padding and transform calls use
    // this as the block length.
    key->size = static_cast<uint32_t>((pstm_bit_length(&key->N) + 7) / 8);
    key->optimized = 0;  // the private operation of a generated key uses d
    key->pool = pool;
    return PS_SUCCESS;
}
