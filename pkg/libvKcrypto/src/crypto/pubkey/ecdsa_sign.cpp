// ECDSA signing (FIPS 186-4, SEC 1) with hedged RFC 6979 nonces.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ecc_ops.h"
#include "ecdsa_sign.h"
#include "nonce_rfc6979.h"
#include "padded_int.h"
#include "scoped.h"
#include "sig_der.h"
#include "vkcrypto/core.h"

using namespace pubkey_detail;

namespace {

constexpr int kMaxSignAttempts = 100;
constexpr uint32_t kHedgeBytes = 32;

// One attempt with the nonce k: r = x(k G) mod n, s = k^-1 (e + d r) mod n.
// PS_SUCCESS with the values, PS_FAILURE when this k gives no usable signature.
int32_t sign_with_nonce(const psEccKey_t *key, const pstm_t *n, const pstm_t *e, const pstm_t *k, pstm_t *r,
                        pstm_t *s)
{
    if (!ecc_scalar_in_range(key->curve, k))
        return PS_FAILURE;
    psEccPoint big{};
    int32_t rc = ecc_mul_point(key->curve, k, nullptr, &big);
    ScopedInt exponent, kinv, t;
    for (pstm_t *a : {&exponent.v, &kinv.v, &t.v}) {
        if (rc == PS_SUCCESS)
            rc = pstm_init(nullptr, a);
    }
    if (rc == PS_SUCCESS)
        rc = pstm_modulo(nullptr, &big.x, n, r);
    ecc_clear_point(&big);
    if (rc != PS_SUCCESS)
        return rc;
    if (r->used == 0)
        return PS_FAILURE;
    // k^-1 as k^(n - 2): n is prime and the exponent public.
    rc = pstm_minus_digit(nullptr, n, 2, &exponent.v);
    if (rc == PS_SUCCESS)
        rc = pstm_pow_mod(nullptr, k, &exponent.v, n, &kinv.v);
    if (rc == PS_SUCCESS)
        rc = pstm_mul_mod(nullptr, &key->k, r, n, &t.v);
    if (rc == PS_SUCCESS)
        rc = pstm_plus(&t.v, e, &t.v);
    if (rc == PS_SUCCESS)
        rc = pstm_mul_mod(nullptr, &kinv.v, &t.v, n, s);
    if (rc != PS_SUCCESS)
        return rc;
    int32_t size = key->curve->size;
    if (s->used == 0 || pstm_unsigned_bin_size(r) != size || pstm_unsigned_bin_size(s) != size)
        return PS_FAILURE;
    return PS_SUCCESS;
}

}  // namespace

namespace pubkey_detail {

int32_t ecdsa_sign_values(const psEccKey_t *key, const unsigned char *hash, uint32_t hashLen,
                          const unsigned char *extra, uint32_t extraLen, pstm_t *r, pstm_t *s)
{
    if (!ecc_is_valid_private(key) || (hash == nullptr && hashLen > 0))
        return PS_ARG_FAIL;
    ScopedInt n, e, k;
    int32_t rc = ecc_read_order(key->curve, &n.v);
    if (rc != PS_SUCCESS)
        return rc;
    uint32_t qbits = static_cast<uint32_t>(pstm_bit_length(&n.v));
    uint32_t rlen = octets_for_bits(qbits);
    WipedBytes eOctets(rlen), hOctets(rlen), xOctets(rlen), kOctets(rlen);
    bits_to_int(hash, hashLen, qbits, eOctets.data());
    rc = read_new_int(nullptr, eOctets.data(), rlen, &e.v);
    // bits2octets(hash) = e mod n; e < 2^qbits < 2n needs at most one subtraction.
    if (rc == PS_SUCCESS && pstm_compare(&e.v, &n.v) >= 0)
        rc = pstm_minus(&e.v, &n.v, &e.v);
    if (rc == PS_SUCCESS)
        rc = write_padded_int(&e.v, hOctets.data(), rlen);
    if (rc == PS_SUCCESS)
        rc = write_padded_int(&key->k, xOctets.data(), rlen);
    if (rc == PS_SUCCESS)
        rc = pstm_init_for_read_unsigned_bin(nullptr, &k.v, rlen);
    for (pstm_t *out : {r, s}) {
        if (rc == PS_SUCCESS && out->dp == nullptr)
            rc = pstm_init(nullptr, out);
    }
    if (rc != PS_SUCCESS)
        return rc;
    NonceGenerator nonces(nonce_hmac_size(hashLen), qbits, xOctets.data(), hOctets.data(), extra, extraLen);
    for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
        rc = nonces.next(kOctets.data());
        if (rc == PS_SUCCESS)
            rc = pstm_read_unsigned_bin(&k.v, kOctets.data(), rlen);
        if (rc == PS_SUCCESS)
            rc = sign_with_nonce(key, &n.v, &e.v, &k.v, r, s);
        if (rc != PS_FAILURE)
            return rc;
    }
    return PS_PLATFORM_FAIL;
}

}  // namespace pubkey_detail

int32_t psEccSignHash(void *, const unsigned char *hash, uint32_t hashLen, unsigned char *sig,
                      uint32_t sigMax, const psEccKey_t *key, uint32_t *sigLen, int32_t withLength)
{
    if (!ecc_is_valid_private(key))
        return PS_ARG_FAIL;
    if (sig == nullptr || sigLen == nullptr)
        return PS_FAILURE;
    WipedBytes hedge(kHedgeBytes);
    if (psRandomFill(hedge.data(), kHedgeBytes) != static_cast<int32_t>(kHedgeBytes))
        return PS_PLATFORM_FAIL;
    ScopedInt r, s;
    int32_t rc = ecdsa_sign_values(key, hash, hashLen, hedge.data(), kHedgeBytes, &r.v, &s.v);
    if (rc != PS_SUCCESS)
        return rc;
    std::vector<unsigned char> buf(signature_der_max(static_cast<uint32_t>(key->curve->size)));
    unsigned char *der = nullptr;
    uint32_t derLen = 0;
    rc = encode_signature(&r.v, &s.v, buf.data(), static_cast<uint32_t>(buf.size()), &der, &derLen);
    if (rc != PS_SUCCESS)
        return rc;
    uint32_t prefix = withLength == 1 ? 2 : 0;
    if (sigMax < derLen + prefix)
        return PS_FAILURE;
    if (prefix != 0) {
        sig[0] = static_cast<unsigned char>(derLen >> 8);
        sig[1] = static_cast<unsigned char>(derLen);
    }
    std::memcpy(sig + prefix, der, derLen);
    *sigLen = derLen + prefix;
    return PS_SUCCESS;
}

int32_t psEccSignHashEx(void *pool, const unsigned char *hash, uint32_t hashLen, unsigned char *sig,
                        uint32_t sigMax, const psEccKey_t *key, uint32_t *sigLen, int32_t withLength)
{
    return psEccSignHash(pool, hash, hashLen, sig, sigMax, key, sigLen, withLength);
}
