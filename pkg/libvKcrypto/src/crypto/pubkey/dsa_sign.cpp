// DSA key pairs and signatures (FIPS 186-4) with hedged RFC 6979 nonces, on
// the constant-time Montgomery arithmetic: the private key and the nonce meet
// no branch and no memory index; r and s are public once made.
#include "crypto/math/montgomery.h"
#include "crypto/math/secret_limbs.h"
#include "dsa_random.h"
#include "nonce_rfc6979.h"
#include "scoped.h"
#include "vkcrypto/core.h"
#include "vkcrypto/dsa.h"

using namespace pubkey_detail;
using pstm_detail::Limb;
using pstm_detail::Montgomery;
using pstm_detail::Wiped;

namespace {

constexpr int max_draws = 64;
constexpr int max_sign_attempts = 100;
constexpr uint32_t hedge_bytes = 32;

bool is_odd(const pstm_t &a)
{
    return a.used != 0 && (a.dp[0] & 1) != 0;
}

// Parameters the arithmetic can run on: p and q odd, q > 1, g not negative.
bool usable(const psDsaParams *params)
{
    return params != nullptr && is_odd(params->p) && is_odd(params->q) &&
           pstm_compare_digit(&params->q, 1) > 0 && params->p.sign == PSTM_ZPOS &&
           params->q.sign == PSTM_ZPOS && params->g.dp != nullptr && params->g.sign == PSTM_ZPOS;
}

// The domain of one call: arithmetic modulo q, q and q - 2 in limbs.
class Domain {
public:
    explicit Domain(const psDsaParams *params)
        : params_(params), mod_q_(&params->q), nq_(pstm_detail::limbs_of(&params->q)),
          np_(pstm_detail::limbs_of(&params->p)), qbits_(pstm_bit_length(&params->q)),
          buf_(2 * static_cast<size_t>(nq_))
    {
        if (!mod_q_.ok() || buf_.get() == nullptr)
            return;
        pstm_detail::load_limbs(&params->q, q(), nq_);
        const Limb two[1] = {2};
        pstm_detail::sub_limbs(q(), nq_, two, 1, q_minus_2());
        ok_ = true;
    }
    bool ok() const { return ok_; }
    const psDsaParams *params() const { return params_; }
    const Montgomery &mod_q() const { return mod_q_; }
    int nq() const { return nq_; }
    int np() const { return np_; }
    int qbits() const { return qbits_; }
    Limb *q() const { return buf_.get(); }
    Limb *q_minus_2() const { return buf_.get() + nq_; }
    // All ones when 0 < v < q, for v of nq() limbs.
    Limb in_open_range(const Limb *v) const { return pstm_detail::in_open_range_mask(v, q(), nq_); }

private:
    const psDsaParams *params_;
    Montgomery mod_q_;
    int nq_, np_, qbits_;
    Wiped<Limb> buf_;
    bool ok_ = false;
};

// One attempt with the nonce k: r = (g^k mod p) mod q, s = k^-1 (z + x r) mod q
// for x in Montgomery form modulo q and z reduced. 1 with the values (public),
// 0 when this k gives no signature, -1 on a failure.
int sign_with_nonce(const Domain &d, const Limb *x_mont, const Limb *z, const Limb *k, Limb *r, Limb *s)
{
    if (ct::declassified(d.in_open_range(k)) == 0)
        return 0;
    const int nq = d.nq();
    const Montgomery &mod_q = d.mod_q();
    Wiped<Limb> buf(static_cast<size_t>(d.np()) + 4 * static_cast<size_t>(nq));
    if (buf.get() == nullptr)
        return -1;
    Limb *gk = buf.get(), *k_mont = gk + d.np(), *k_inv = k_mont + nq, *t = k_inv + nq, *check = t + nq;
    if (pstm_detail::pow_mod_secret(&d.params()->g, k, nq, d.qbits(), &d.params()->p, gk) != PS_SUCCESS)
        return -1;
    mod_q.reduce(gk, d.np(), r);
    ct::declassify(r, static_cast<size_t>(nq) * sizeof(Limb));
    // k^-1 as k^(q - 2): q is prime and the exponent public; the product checks it.
    mod_q.to_mont(k, nq, k_mont);
    if (mod_q.pow_public(k_mont, d.q_minus_2(), nq, d.qbits(), k_inv) != PS_SUCCESS)
        return -1;
    mod_q.mul(k_mont, k_inv, check);
    if (ct::declassified(pstm_detail::equal_mask(check, mod_q.one(), nq)) == 0)
        return -1;
    mod_q.mul(x_mont, r, t);
    mod_q.add(t, z, t);
    mod_q.mul(k_inv, t, s);
    ct::declassify(s, static_cast<size_t>(nq) * sizeof(Limb));
    return pstm_detail::zero_mask(r, nq) == 0 && pstm_detail::zero_mask(s, nq) == 0 ? 1 : 0;
}

// A new record holding the public value of n limbs. 0 or -1.
int32_t store_new(Limb *v, int n, pstm_t *a)
{
    if (pstm_init_size(nullptr, a, 2 * static_cast<uint32_t>(n) + 1) != PS_SUCCESS)
        return PS_FAILURE;
    return pstm_detail::store_public(v, n, a) == PS_SUCCESS ? PS_SUCCESS : PS_FAILURE;
}

}  // namespace

int32_t psDsaMakeKey(void *, psDsaKey *key, const psDsaParams *params, void *rng)
{
    if (key == nullptr || !usable(params))
        return PS_FAILURE;
    Domain d(params);
    const uint32_t bits = static_cast<uint32_t>(d.qbits());
    WipedBytes draw(dsa_random_bytes(bits));
    Wiped<Limb> buf(static_cast<size_t>(d.nq()) + static_cast<size_t>(d.np()));
    if (!d.ok() || buf.get() == nullptr)
        return PS_FAILURE;
    Limb *x = buf.get(), *y = x + d.nq();
    bool found = false;
    for (int i = 0; i < max_draws && !found; ++i) {
        if (dsa_random_octets(bits, rng, draw.data()) != 0)
            return PS_FAILURE;
        pstm_detail::bytes_to_limbs(draw.data(), dsa_random_bytes(bits), x, d.nq());
        found = ct::declassified(d.in_open_range(x)) != 0;
    }
    if (!found || pstm_detail::pow_mod_secret(&params->g, x, d.nq(), d.qbits(), &params->p, y) != PS_SUCCESS)
        return PS_FAILURE;
    psDsaKey made{};
    if (pstm_init_size(nullptr, &made.x, 2 * static_cast<uint32_t>(d.nq()) + 1) != PS_SUCCESS ||
        pstm_detail::store_secret(x, d.nq(), &made.x) != PS_SUCCESS ||
        store_new(y, d.np(), &made.y) != PS_SUCCESS) {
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
    if (sig == nullptr || (hash == nullptr && hashLen > 0) || !usable(params) || key->x.sign != PSTM_ZPOS)
        return PS_FAILURE;
    Domain d(params);
    const int nq = d.nq();
    Wiped<Limb> buf(6 * static_cast<size_t>(nq));
    if (!d.ok() || buf.get() == nullptr)
        return PS_FAILURE;
    Limb *x = buf.get(), *x_mont = x + nq, *z = x_mont + nq, *k = z + nq, *r = k + nq, *s = r + nq;
    if (key->x.used > params->q.used)
        return PS_ARG_FAIL;
    pstm_detail::load_limbs(&key->x, x, nq);
    if (ct::declassified(d.in_open_range(x)) == 0)
        return PS_ARG_FAIL;
    const uint32_t qbits = static_cast<uint32_t>(d.qbits());
    const uint32_t rlen = octets_for_bits(qbits);
    WipedBytes zOctets(rlen), hOctets(rlen), xOctets(rlen), kOctets(rlen), hedge(hedge_bytes);
    bits_to_int(hash, hashLen, qbits, zOctets.data());
    pstm_detail::bytes_to_limbs(zOctets.data(), rlen, k, nq);
    d.mod_q().reduce(k, nq, z);
    pstm_detail::limbs_to_bytes(z, nq, hOctets.data(), rlen);
    pstm_detail::limbs_to_bytes(x, nq, xOctets.data(), rlen);
    d.mod_q().to_mont(x, nq, x_mont);
    if (psRandomBytes(rng, hedge.data(), hedge_bytes) != 0)
        return PS_FAILURE;
    NonceGenerator nonces(nonce_hmac_size(hashLen), qbits, xOctets.data(), hOctets.data(), hedge.data(),
                          hedge_bytes);
    for (int attempt = 0; attempt < max_sign_attempts; ++attempt) {
        if (nonces.next(kOctets.data()) != PS_SUCCESS)
            return PS_FAILURE;
        pstm_detail::bytes_to_limbs(kOctets.data(), rlen, k, nq);
        int found = sign_with_nonce(d, x_mont, z, k, r, s);
        if (found < 0)
            return PS_FAILURE;
        if (found == 0)
            continue;
        psDsaSignature made{};
        if (store_new(r, nq, &made.r) != PS_SUCCESS || store_new(s, nq, &made.s) != PS_SUCCESS) {
            pstm_clear_list(&made.r, &made.s);
            return PS_FAILURE;
        }
        *sig = made;
        return PS_SUCCESS;
    }
    return PS_FAILURE;
}
