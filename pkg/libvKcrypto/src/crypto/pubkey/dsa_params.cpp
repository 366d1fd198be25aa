// DSA domain parameters (FIPS 186-4 A.1.1.2 for p and q, A.2.1 for g).
#include "dsa_mpi.h"
#include "scoped.h"
#include "vkcrypto/core.h"
#include "vkcrypto/digest.h"
#include "vkcrypto/dsa.h"

using namespace pubkey_detail;

namespace {

// Miller-Rabin rounds of the prime tests (FIPS 186-4 table C.1 asks for at most 64).
constexpr int kPrimeRounds = 64;
// Draws of h for g, and seeds tried, before the generator is taken to be broken.
constexpr int kMaxGeneratorDraws = 64;
constexpr int kMaxSeeds = 10000;

struct Sizes {
    uint32_t L, N;
};
constexpr Sizes kApprovedSizes[] = {{1024, 160}, {2048, 224}, {2048, 256}, {3072, 256}};

bool is_approved(uint32_t L, uint32_t N)
{
    for (const Sizes &s : kApprovedSizes) {
        if (s.L == L && s.N == N)
            return true;
    }
    return false;
}

// Digest bytes for q of N bits: SHA-1 up to 160, SHA-224 up to 224, else SHA-256.
uint32_t hash_bytes_for(uint32_t N)
{
    return N <= 160 ? SHA1_HASH_SIZE : N <= 224 ? SHA224_HASH_SIZE : SHA256_HASH_SIZE;
}

bool is_prime(const mbedtls_mpi *X, void *rng)
{
    return mbedtls_mpi_is_prime_ext(X, kPrimeRounds, psRandomBytes, rng) == 0;
}

// Hash(v) of a seedBytes-byte value as an integer.
bool hash_of(const mbedtls_mpi *v, uint32_t seedBytes, uint32_t hashBytes, mbedtls_mpi *out)
{
    WipedBytes in(seedBytes), digest(hashBytes);
    return mbedtls_mpi_write_binary(v, in.data(), seedBytes) == 0 &&
           psDsaHashBySize(in.data(), seedBytes, digest.data(), hashBytes) == PS_SUCCESS &&
           mbedtls_mpi_read_binary(out, digest.data(), hashBytes) == 0;
}

// One seed: q = 2^(N-1) + U (made odd) with U = Hash(seed) mod 2^(N-1), and p
// from 4L candidates X - (X mod 2q - 1). 1 when both are prime, 0 for a new
// seed, -1 on a failure.
int try_seed(uint32_t L, uint32_t N, void *rng, mbedtls_mpi *p, mbedtls_mpi *q)
{
    uint32_t hashBytes = hash_bytes_for(N);
    uint32_t outBits = 8 * hashBytes;
    uint32_t seedBytes = N / 8;
    uint32_t blocks = (L + outBits - 1) / outBits;  // n + 1 of the standard
    uint32_t lastBits = L - 1 - (blocks - 1) * outBits;
    ScopedMpi seed, u, mod, t, v, w, x, c;
    if (psDsaRandomBits(&seed.v, 8 * seedBytes, rng) != PS_SUCCESS ||
        !hash_of(&seed.v, seedBytes, hashBytes, &u.v))
        return -1;
    int rc = 0;
    rc |= mbedtls_mpi_lset(&mod.v, 1);
    rc |= mbedtls_mpi_shift_l(&mod.v, N - 1);
    rc |= mbedtls_mpi_mod_mpi(&u.v, &u.v, &mod.v);
    rc |= mbedtls_mpi_add_mpi(q, &mod.v, &u.v);
    if (rc == 0 && mbedtls_mpi_get_bit(q, 0) == 0)
        rc |= mbedtls_mpi_add_int(q, q, 1);
    if (rc != 0)
        return -1;
    if (!is_prime(q, rng))
        return 0;
    uint32_t offset = 1;
    for (uint32_t counter = 0; counter < 4 * L; ++counter, offset += blocks) {
        // W = sum of Hash(seed + offset + j) * 2^(j * outlen), the last block cut to lastBits bits.
        rc |= mbedtls_mpi_lset(&w.v, 0);
        for (uint32_t j = 0; j < blocks && rc == 0; ++j) {
            rc |= mbedtls_mpi_add_int(&t.v, &seed.v, static_cast<mbedtls_mpi_sint>(offset + j));
            rc |= mbedtls_mpi_lset(&mod.v, 1);
            rc |= mbedtls_mpi_shift_l(&mod.v, 8 * seedBytes);
            rc |= mbedtls_mpi_mod_mpi(&t.v, &t.v, &mod.v);
            if (rc != 0 || !hash_of(&t.v, seedBytes, hashBytes, &v.v))
                return -1;
            if (j + 1 == blocks) {
                rc |= mbedtls_mpi_lset(&mod.v, 1);
                rc |= mbedtls_mpi_shift_l(&mod.v, lastBits);
                rc |= mbedtls_mpi_mod_mpi(&v.v, &v.v, &mod.v);
            }
            rc |= mbedtls_mpi_shift_l(&v.v, j * outBits);
            rc |= mbedtls_mpi_add_mpi(&w.v, &w.v, &v.v);
        }
        // X = W + 2^(L-1); p = X - (X mod 2q - 1).
        rc |= mbedtls_mpi_lset(&mod.v, 1);
        rc |= mbedtls_mpi_shift_l(&mod.v, L - 1);
        rc |= mbedtls_mpi_add_mpi(&x.v, &w.v, &mod.v);
        rc |= mbedtls_mpi_mul_int(&t.v, q, 2);
        rc |= mbedtls_mpi_mod_mpi(&c.v, &x.v, &t.v);
        rc |= mbedtls_mpi_sub_int(&c.v, &c.v, 1);
        rc |= mbedtls_mpi_sub_mpi(p, &x.v, &c.v);
        if (rc != 0)
            return -1;
        if (mbedtls_mpi_cmp_mpi(p, &mod.v) >= 0 && is_prime(p, rng))
            return 1;
    }
    return 0;
}

// g = h^((p - 1) / q) mod p for a random h in [2, p - 2], not 1.
bool make_generator(const mbedtls_mpi *p, const mbedtls_mpi *q, void *rng, mbedtls_mpi *g)
{
    ScopedMpi e, h, pm1;
    if (mbedtls_mpi_sub_int(&pm1.v, p, 1) != 0 || mbedtls_mpi_div_mpi(&e.v, nullptr, &pm1.v, q) != 0)
        return false;
    size_t bits = mbedtls_mpi_bitlen(p);
    for (int i = 0; i < kMaxGeneratorDraws; ++i) {
        if (psDsaRandomBits(&h.v, static_cast<uint32_t>(bits), rng) != PS_SUCCESS)
            return false;
        if (mbedtls_mpi_cmp_int(&h.v, 2) <= 0 || mbedtls_mpi_cmp_mpi(&h.v, p) >= 0)
            continue;
        if (mbedtls_mpi_sub_int(&h.v, &h.v, 1) != 0 || mbedtls_mpi_exp_mod(g, &h.v, &e.v, p, nullptr) != 0)
            return false;
        if (mbedtls_mpi_cmp_int(g, 1) != 0)
            return true;
    }
    return false;
}

}  // namespace

int32_t psDsaGenParams(void *pool, psDsaParams *params, uint32_t L, uint32_t N, void *rng)
{
    if (params == nullptr || !is_approved(L, N))
        return PS_ARG_FAIL;
    ScopedMpi p, q, g;
    int found = 0;
    for (int i = 0; i < kMaxSeeds && found == 0; ++i)
        found = try_seed(L, N, rng, &p.v, &q.v);
    if (found != 1 || !make_generator(&p.v, &q.v, rng, &g.v))
        return PS_FAILURE;
    psDsaParams made{};
    made.pool = pool;
    if (pstm_from_mpi(&p.v, &made.p) != PS_SUCCESS || pstm_from_mpi(&q.v, &made.q) != PS_SUCCESS ||
        pstm_from_mpi(&g.v, &made.g) != PS_SUCCESS) {
        pstm_clear_list(&made.p, &made.q, &made.g);
        return PS_MEM_FAIL;
    }
    *params = made;
    return PS_SUCCESS;
}
