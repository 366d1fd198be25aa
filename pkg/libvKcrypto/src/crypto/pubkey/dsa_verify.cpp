// DSA signature verification (FIPS 186-4 section 4.7).
#include <initializer_list>

#include "dsa_mpi.h"
#include "nonce_rfc6979.h"
#include "scoped.h"
#include "vkcrypto/dsa.h"

using namespace pubkey_detail;

int32_t psDsaVerify(void *, const psDsaKey *key, const psDsaParams *params, const unsigned char *hash,
                    uint32_t hashLen, const psDsaSignature *sig)
{
    // Malformed input and a signature that does not match give the same code, so callers cannot
    // tell them apart.
    if (key == nullptr || params == nullptr || sig == nullptr || (hash == nullptr && hashLen > 0))
        return PS_FAILURE;
    ScopedMpi p, q, g, y, r, s, w, z, u1, u2, t, v;
    if (mpi_from_pstm(&params->p, &p.v) != PS_SUCCESS || mpi_from_pstm(&params->q, &q.v) != PS_SUCCESS ||
        mpi_from_pstm(&params->g, &g.v) != PS_SUCCESS || mpi_from_pstm(&key->y, &y.v) != PS_SUCCESS ||
        mpi_from_pstm(&sig->r, &r.v) != PS_SUCCESS || mpi_from_pstm(&sig->s, &s.v) != PS_SUCCESS)
        return PS_FAILURE;
    // A public value outside 1 < y < p is no key of the group.
    if (mbedtls_mpi_cmp_int(&y.v, 1) <= 0 || mbedtls_mpi_cmp_mpi(&y.v, &p.v) >= 0)
        return PS_FAILURE;
    // 0 < r < q and 0 < s < q.
    for (const mbedtls_mpi *a : {&r.v, &s.v}) {
        // Zero must be refused before the inversion below, as s = 0 has no inverse modulo q.
        if (mbedtls_mpi_cmp_int(a, 0) <= 0 || mbedtls_mpi_cmp_mpi(a, &q.v) >= 0)
            return PS_FAILURE;
    }
    uint32_t qbits = static_cast<uint32_t>(mbedtls_mpi_bitlen(&q.v));
    uint32_t rlen = octets_for_bits(qbits);
    WipedBytes zOctets(rlen);
    // z may still be q or more here; the reduction of u1 takes care of that.
    bits_to_int(hash, hashLen, qbits, zOctets.data());
    if (mpi_from_bytes(zOctets.data(), rlen, &z.v) != PS_SUCCESS)
        return PS_FAILURE;
    // w = s^-1, u1 = z w, u2 = r w (mod q); v = (g^u1 y^u2 mod p) mod q.
    int rc = mbedtls_mpi_inv_mod(&w.v, &s.v, &q.v);
    // The codes are gathered with OR and tested once at the end, since a nonzero code stays
    // nonzero. For q = 11, s = 4, z = 5 and r = 2: w = 3, u1 = 15 mod 11 = 4 and u2 = 6.
    rc |= mbedtls_mpi_mul_mpi(&u1.v, &z.v, &w.v);
    rc |= mbedtls_mpi_mod_mpi(&u1.v, &u1.v, &q.v);
    rc |= mbedtls_mpi_mul_mpi(&u2.v, &r.v, &w.v);
    rc |= mbedtls_mpi_mod_mpi(&u2.v, &u2.v, &q.v);
    rc |= mbedtls_mpi_exp_mod(&t.v, &g.v, &u1.v, &p.v, nullptr);
    rc |= mbedtls_mpi_exp_mod(&v.v, &y.v, &u2.v, &p.v, nullptr);
    rc |= mbedtls_mpi_mul_mpi(&v.v, &v.v, &t.v);
    // The reduction modulo p must come before the one modulo q. With p = 23 and q = 11, a product
    // of 30 gives 7 and then 7, while 30 mod 11 alone would give 8.
    rc |= mbedtls_mpi_mod_mpi(&v.v, &v.v, &p.v);
    rc |= mbedtls_mpi_mod_mpi(&v.v, &v.v, &q.v);
    if (rc != 0)
        return PS_FAILURE;
    return mbedtls_mpi_cmp_mpi(&v.v, &r.v) == 0 ? PS_SUCCESS : PS_FAILURE;
}
