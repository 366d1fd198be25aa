// ECDSA verification (FIPS 186-4, SEC 1) of DER signatures.
#include <initializer_list>
#include <vector>

#include "ecc_group.h"
#include "ecc_ops.h"
#include "nonce_rfc6979.h"
#include "padded_int.h"
#include "sig_der.h"

using namespace pubkey_detail;
using ecc_detail::Number;
using ecc_detail::Point;

// PS_SUCCESS alone does not mean a good signature: a mismatch also returns it, with *status left
// at -1. Only a match of r sets *status to 1, so a caller must look at both.
int32_t psEccVerifyHash(void *pool, const psEccKey_t *key, const unsigned char *sig, uint32_t sigLen,
                        const unsigned char *hash, uint32_t hashLen, int32_t *status)
{
    if (status == nullptr)
        return PS_ARG_FAIL;
    *status = -1;
    if (key == nullptr || key->curve == nullptr || sig == nullptr || (hash == nullptr && hashLen > 0))
        return PS_ARG_FAIL;
    ScopedInt r, s;
    int32_t rc = decode_signature(pool, sig, sigLen, &r.v, &s.v);
    if (rc != PS_SUCCESS)
        return rc;
    ecc_detail::Group group(key->curve);
    if (group.status() != PS_SUCCESS)
        return group.status();
    const pstm_t *n = group.order();
    // This must come before the inversion of s below, which has no result for s = 0.
    if (!ecc_scalar_in_range(key->curve, &r.v) || !ecc_scalar_in_range(key->curve, &s.v))
        return PS_PARSE_FAIL;
    // A false answer covers two cases: the group's own failure, returned as it is, and a key that
    // does not pass, reported as PS_LIMIT_FAIL.
    if (!group.is_valid_affine(&key->pubkey))
        return group.status() != PS_SUCCESS ? group.status() : PS_LIMIT_FAIL;

    // e = the leftmost bitlen(n) bits of the hash; w = s^-1, u1 = e w, u2 = r w (mod n).
    uint32_t qbits = static_cast<uint32_t>(pstm_bit_length(n));
    std::vector<unsigned char> eOctets(octets_for_bits(qbits));
    // With a 256-bit n, a 48-byte hash gives its first 32 bytes to e; a 20-byte hash is used whole
    // behind 12 zero bytes.
    bits_to_int(hash, hashLen, qbits, eOctets.data());
    ScopedInt e, w, u1, u2;
    rc = read_new_int(pool, eOctets.data(), static_cast<uint32_t>(eOctets.size()), &e.v);
    for (pstm_t *a : {&w.v, &u1.v, &u2.v}) {
        if (rc == PS_SUCCESS)
            rc = pstm_init(pool, a);
    }
    if (rc == PS_SUCCESS)
        rc = pstm_inverse_mod(pool, &s.v, n, &w.v);
    if (rc == PS_SUCCESS)
        rc = pstm_mul_mod(pool, &e.v, &w.v, n, &u1.v);
    if (rc == PS_SUCCESS)
        rc = pstm_mul_mod(pool, &r.v, &w.v, n, &u2.v);
    if (rc != PS_SUCCESS)
        return rc;

    // X = u1 G + u2 Q, mapped to affine once; v = x(X) mod n.
    Point g, q, sum;
    Number k1, k2;
    group.load_generator(&g);
    group.load(&key->pubkey, &q);
    group.load(&u1.v, &k1);
    group.load(&u2.v, &k2);
    group.mul(k1, g, &g);
    group.mul(k2, q, &q);
    group.add(g, q, &sum);
    psEccPoint affine{};
    bool finite = group.store(sum, &affine);
    // The group calls above are not checked one by one; their outcome is read here, before the
    // affine result is used.
    rc = group.status();
    if (rc == PS_SUCCESS && finite) {
        // x(X) is a field element and can be n or more, so it is reduced before the comparison. e
        // is no longer needed and takes the result. A sum at infinity has no x and leaves *status
        // at -1.
        rc = pstm_modulo(pool, &affine.x, n, &e.v);
        if (rc == PS_SUCCESS && pstm_compare(&e.v, &r.v) == 0)
            *status = 1;
    }
    ecc_clear_point(&affine);
    return rc;
}
