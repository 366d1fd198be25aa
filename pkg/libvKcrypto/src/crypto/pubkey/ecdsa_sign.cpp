// ECDSA signing (FIPS 186-4, SEC 1) with hedged RFC 6979 nonces.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "crypto/math/secret_limbs.h"
#include "ecc_group.h"
#include "ecc_ops.h"
#include "ecdsa_sign.h"
#include "nonce_rfc6979.h"
#include "scoped.h"
#include "sig_der.h"
#include "vkcrypto/core.h"

using namespace pubkey_detail;
using ecc_detail::Group;
using ecc_detail::Number;
using ecc_detail::Point;
using ecc_detail::wipe;
using pstm_detail::Montgomery;

namespace {

// Bounds the retries in ecdsa_sign_values, which reports PS_PLATFORM_FAIL once they are used up.
constexpr int max_sign_attempts = 100;
constexpr uint32_t hedge_bytes = 32;

// The signer's values modulo n: d in Montgomery form and e.
struct Signer {
    Group &group;
    Number d_mont;
    Number e;
    // The destructor wipes the private scalar on each way out of the signing function, early
    // returns included. e derives from the hash and is not wiped.
    ~Signer() { wipe(&d_mont); }
};

// One attempt with the nonce k (rlen big-endian bytes): r = x(k G) mod n,
// s = k^-1 (e + d r) mod n, all on the constant-time arithmetic; r and s are
// the signature and so public. PS_SUCCESS with the values, PS_FAILURE when
// this k gives no usable signature.
int32_t sign_with_nonce(Signer &signer, const unsigned char *kOctets, uint32_t rlen, pstm_t *r, pstm_t *s)
{
    Group &group = signer.group;
    const int n = group.limbs();
    const Montgomery &mod_n = group.scalars();
    Number k, order;
    pstm_detail::bytes_to_limbs(kOctets, rlen, k.v, n);
    group.load(group.order(), &order);
    // A k outside [1, n - 1] is dropped, not reduced modulo n, because reduction would make some
    // nonces likelier than others. Only the verdict is made public.
    if (ct::declassified(pstm_detail::in_open_range_mask(k.v, order.v, n)) == 0) {
        wipe(&k);
        return PS_FAILURE;
    }
    Point g, big;
    group.load_generator(&g);
    group.mul(k, g, &big);
    Number x, rv, k_mont, k_inv, t, sv;
    group.to_affine(big, &x, nullptr);
    // x is a residue modulo p and can be n or larger, so it is reduced to give r.
    mod_n.reduce(x.v, n, rv.v);
    ct::declassify(&rv, sizeof rv);
    mod_n.to_mont(k.v, n, k_mont.v);
    group.invert_scalar(k_mont, &k_inv);
    // Montgomery multiplication divides by the factor R. d_mont carries that factor and rv does
    // not, so the product is plain d r and can be added to the plain e. The multiplication by
    // k_inv below yields a plain s in the same way.
    mod_n.mul(signer.d_mont.v, rv.v, t.v);
    mod_n.add(t.v, signer.e.v, t.v);
    mod_n.mul(k_inv.v, t.v, sv.v);
    ct::declassify(&sv, sizeof sv);
    for (Number *secret : {&k, &x, &k_mont, &k_inv, &t})
        wipe(secret);
    wipe(&big);
    // Looked at only after the wipes, so that a failed conversion or inversion leaves no secrets
    // behind either.
    if (group.status() != PS_SUCCESS)
        return group.status();
    // ECDSA does not allow r or s to be zero; PS_FAILURE makes the caller try the next nonce.
    if (pstm_detail::zero_mask(rv.v, n) != 0 || pstm_detail::zero_mask(sv.v, n) != 0)
        return PS_FAILURE;
    int32_t rc = pstm_detail::store_public(rv.v, n, r);
    if (rc == PS_SUCCESS)
        rc = pstm_detail::store_public(sv.v, n, s);
    if (rc != PS_SUCCESS)
        return rc;
    const int32_t size = group.curve()->size;
    // Both values must fill the curve size exactly. With 32 bytes, an r below 2^248 fits in 31
    // bytes, so the attempt is given up and another nonce is drawn. r and s may therefore hold
    // values of a rejected attempt until a later one succeeds.
    if (pstm_unsigned_bin_size(r) != size || pstm_unsigned_bin_size(s) != size)
        return PS_FAILURE;
    return PS_SUCCESS;
}

}  // namespace

namespace pubkey_detail {

int32_t ecdsa_sign_values(const psEccKey_t *key, const unsigned char *hash, uint32_t hashLen,
                          const unsigned char *extra, uint32_t extraLen, pstm_t *r, pstm_t *s)
{
    // A null hash is accepted only with length 0. The key check guarantees a scalar in [1, n - 1]
    // before it is loaded below.
    if (!ecc_is_valid_private(key) || (hash == nullptr && hashLen > 0))
        return PS_ARG_FAIL;
    Group group(key->curve);
    if (group.status() != PS_SUCCESS)
        return group.status();
    const int n = group.limbs();
    const uint32_t qbits = static_cast<uint32_t>(pstm_bit_length(group.order()));
    // The order's length in whole bytes, 66 for 521 bits, is the width of the hash, key and nonce
    // buffers alike.
    const uint32_t rlen = octets_for_bits(qbits);
    WipedBytes eOctets(rlen), hOctets(rlen), xOctets(rlen), kOctets(rlen);
    // e = bits2int(hash); bits2octets(hash) = e mod n, and e < 2^qbits < 2n.
    Signer signer{group, {}, {}};
    Number e, d;
    bits_to_int(hash, hashLen, qbits, eOctets.data());
    pstm_detail::bytes_to_limbs(eOctets.data(), rlen, e.v, n);
    group.scalars().reduce(e.v, n, signer.e.v);
    pstm_detail::limbs_to_bytes(signer.e.v, n, hOctets.data(), rlen);
    group.load(&key->k, &d);
    pstm_detail::limbs_to_bytes(d.v, n, xOctets.data(), rlen);
    group.scalars().to_mont(d.v, n, signer.d_mont.v);
    wipe(&d);
    int32_t rc = PS_SUCCESS;
    // Records the caller has already initialised are reused; the caller clears both, whatever the
    // result.
    for (pstm_t *out : {r, s}) {
        if (rc == PS_SUCCESS && out->dp == nullptr)
            rc = pstm_init(nullptr, out);
    }
    if (rc != PS_SUCCESS)
        return rc;
    // The generator is created once, outside the loop, so that each next() moves on to a new
    // candidate. Building it again from the same inputs would repeat the first nonce.
    NonceGenerator nonces(nonce_hmac_size(hashLen), qbits, xOctets.data(), hOctets.data(), extra, extraLen);
    for (int attempt = 0; attempt < max_sign_attempts; ++attempt) {
        rc = nonces.next(kOctets.data());
        if (rc == PS_SUCCESS)
            rc = sign_with_nonce(signer, kOctets.data(), rlen, r, s);
        // PS_FAILURE alone means that another nonce may help. Success and all other errors end the
        // loop at once.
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
    // Fresh random bytes go into the nonce derivation together with the key and the hash, so
    // signing the same hash twice gives different signatures, while the nonce does not rest on the
    // random source alone.
    WipedBytes hedge(hedge_bytes);
    if (psRandomFill(hedge.data(), hedge_bytes) != static_cast<int32_t>(hedge_bytes))
        return PS_PLATFORM_FAIL;
    ScopedInt r, s;
    int32_t rc = ecdsa_sign_values(key, hash, hashLen, hedge.data(), hedge_bytes, &r.v, &s.v);
    if (rc != PS_SUCCESS)
        return rc;
    // The signature is encoded into a scratch buffer first, because its DER length varies with the
    // values. The caller's buffer is not written until the final length is known to fit.
    std::vector<unsigned char> buf(signature_der_max(static_cast<uint32_t>(key->curve->size)));
    unsigned char *der = nullptr;
    uint32_t derLen = 0;
    rc = encode_signature(&r.v, &s.v, buf.data(), static_cast<uint32_t>(buf.size()), &der, &derLen);
    if (rc != PS_SUCCESS)
        return rc;
    // Only the value 1 asks for the two-byte length in front; other values give the bare DER.
    uint32_t prefix = withLength == 1 ? 2 : 0;
    if (sigMax < derLen + prefix)
        return PS_FAILURE;
    if (prefix != 0) {
        // The length goes high byte first: 70 is written as 0x00 0x46. It does not count the
        // prefix itself, whereas *sigLen does.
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
