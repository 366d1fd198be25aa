// DSA key pairs and signatures (FIPS 186-4) with hedged RFC 6979 nonces.
#include "dsa_mpi.h"
#include "nonce_rfc6979.h"
#include "scoped.h"
#include "vkcrypto/core.h"
#include "vkcrypto/dsa.h"

using namespace pubkey_detail;

namespace {

constexpr int kMaxDraws = 64;
constexpr int kMaxSignAttempts = 100;
constexpr uint32_t kHedgeBytes = 32;

// The domain parameters as mbed TLS integers.
struct Domain {
    ScopedMpi p, q, g;
    bool load(const psDsaParams *params)
    {
        return params != nullptr && mpi_from_pstm(&params->p, &p.v) == PS_SUCCESS &&
               mpi_from_pstm(&params->q, &q.v) == PS_SUCCESS &&
               mpi_from_pstm(&params->g, &g.v) == PS_SUCCESS && mbedtls_mpi_cmp_int(&q.v, 1) > 0;
    }
};

bool in_open_range(const mbedtls_mpi *v, const mbedtls_mpi *q)
{
    return mbedtls_mpi_cmp_int(v, 0) > 0 && mbedtls_mpi_cmp_mpi(v, q) < 0;
}

// x(bytes) = X as exactly len big-endian bytes.
bool write_octets(const mbedtls_mpi *X, unsigned char *out, uint32_t len)
{
    return mbedtls_mpi_write_binary(X, out, len) == 0;
}

// One attempt with the nonce k: r = (g^k mod p) mod q, s = k^-1 (z + x r) mod q.
// 1 with the values, 0 when this k gives no signature, -1 on a failure.
int sign_with_nonce(const Domain &d, const mbedtls_mpi *x, const mbedtls_mpi *z, const mbedtls_mpi *k,
                    mbedtls_mpi *r, mbedtls_mpi *s)
{
    if (!in_open_range(k, &d.q.v))
        return 0;
    ScopedMpi t, exponent, kinv;
    int rc = mbedtls_mpi_exp_mod(&t.v, &d.g.v, k, &d.p.v, nullptr);
    rc |= mbedtls_mpi_mod_mpi(r, &t.v, &d.q.v);
    // k^-1 as k^(q - 2): q is prime and the exponent public; the product checks it.
    rc |= mbedtls_mpi_sub_int(&exponent.v, &d.q.v, 2);
    rc |= mbedtls_mpi_exp_mod(&kinv.v, k, &exponent.v, &d.q.v, nullptr);
    rc |= mbedtls_mpi_mul_mpi(&t.v, k, &kinv.v);
    rc |= mbedtls_mpi_mod_mpi(&t.v, &t.v, &d.q.v);
    if (rc != 0 || mbedtls_mpi_cmp_int(&t.v, 1) != 0)
        return -1;
    rc |= mbedtls_mpi_mul_mpi(&t.v, x, r);
    rc |= mbedtls_mpi_add_mpi(&t.v, &t.v, z);
    rc |= mbedtls_mpi_mod_mpi(&t.v, &t.v, &d.q.v);
    rc |= mbedtls_mpi_mul_mpi(&t.v, &t.v, &kinv.v);
    rc |= mbedtls_mpi_mod_mpi(s, &t.v, &d.q.v);
    if (rc != 0)
        return -1;
    return mbedtls_mpi_cmp_int(r, 0) != 0 && mbedtls_mpi_cmp_int(s, 0) != 0 ? 1 : 0;
}

}  // namespace

int32_t psDsaMakeKey(void *, psDsaKey *key, const psDsaParams *params, void *rng)
{
    Domain d;
    if (key == nullptr || !d.load(params))
        return PS_FAILURE;
    ScopedMpi x, y;
    uint32_t bits = static_cast<uint32_t>(mbedtls_mpi_bitlen(&d.q.v));
    bool found = false;
    for (int i = 0; i < kMaxDraws && !found; ++i) {
        if (psDsaRandomBits(&x.v, bits, rng) != PS_SUCCESS)
            return PS_FAILURE;
        found = in_open_range(&x.v, &d.q.v);
    }
    if (!found || mbedtls_mpi_exp_mod(&y.v, &d.g.v, &x.v, &d.p.v, nullptr) != 0)
        return PS_FAILURE;
    psDsaKey made{};
    if (pstm_from_mpi(&x.v, &made.x) != PS_SUCCESS || pstm_from_mpi(&y.v, &made.y) != PS_SUCCESS) {
        pstm_clear_list(&made.x, &made.y);
        return PS_FAILURE;
    }
    made.type = PS_DSA_PRIVATE;
    *key = made;
    return PS_SUCCESS;
}

int32_t psDsaSign(void *, const psDsaKey *key, const psDsaParams *params, const unsigned char *hash,
                  uint32_t hashLen, psDsaSignature *sig, void *rng)
{
    if (key == nullptr || key->type != PS_DSA_PRIVATE)
        return PS_ARG_FAIL;
    Domain d;
    ScopedMpi x, z, zq, k, r, s;
    if (sig == nullptr || (hash == nullptr && hashLen > 0) || !d.load(params) ||
        mpi_from_pstm(&key->x, &x.v) != PS_SUCCESS)
        return PS_FAILURE;
    if (!in_open_range(&x.v, &d.q.v))
        return PS_ARG_FAIL;
    uint32_t qbits = static_cast<uint32_t>(mbedtls_mpi_bitlen(&d.q.v));
    uint32_t rlen = octets_for_bits(qbits);
    WipedBytes zOctets(rlen), hOctets(rlen), xOctets(rlen), kOctets(rlen), hedge(kHedgeBytes);
    bits_to_int(hash, hashLen, qbits, zOctets.data());
    if (mpi_from_bytes(zOctets.data(), rlen, &z.v) != PS_SUCCESS ||
        mbedtls_mpi_mod_mpi(&zq.v, &z.v, &d.q.v) != 0 || !write_octets(&zq.v, hOctets.data(), rlen) ||
        !write_octets(&x.v, xOctets.data(), rlen) || psRandomBytes(rng, hedge.data(), kHedgeBytes) != 0)
        return PS_FAILURE;
    NonceGenerator nonces(nonce_hmac_size(hashLen), qbits, xOctets.data(), hOctets.data(), hedge.data(),
                          kHedgeBytes);
    for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
        if (nonces.next(kOctets.data()) != PS_SUCCESS ||
            mpi_from_bytes(kOctets.data(), rlen, &k.v) != PS_SUCCESS)
            return PS_FAILURE;
        int found = sign_with_nonce(d, &x.v, &z.v, &k.v, &r.v, &s.v);
        if (found < 0)
            return PS_FAILURE;
        if (found == 0)
            continue;
        psDsaSignature made{};
        if (pstm_from_mpi(&r.v, &made.r) != PS_SUCCESS || pstm_from_mpi(&s.v, &made.s) != PS_SUCCESS) {
            pstm_clear_list(&made.r, &made.s);
            return PS_FAILURE;
        }
        *sig = made;
        return PS_SUCCESS;
    }
    return PS_FAILURE;
}
