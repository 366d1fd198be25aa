// The RSA private operation, y = x^d mod N or its CRT form, with base and
// exponent blinding and a check with the public exponent, on the Montgomery
// arithmetic whose work depends on the sizes of the numbers alone.
#include "crypto/pubkey/rsa_private.h"

#include <algorithm>

#include "crypto/math/montgomery.h"
#include "crypto/math/secret_limbs.h"
#include "crypto/pubkey/rsa_random.h"
#include "vkcrypto/core.h"

using namespace pstm_detail;

namespace {

constexpr int blinding_attempts = 8;
constexpr int limb_bits = kLimbBits<Limb>;
// Limbs of the random multiplier of the exponent blinding: 64 bits.
constexpr int multiplier_limbs = limbs_for_digits<Limb>(2);

bool is_set(const pstm_t &v)
{
    return v.dp != nullptr && v.used > 0;
}

bool has_crt_parts(const psRsaKey_t *key)
{
    return is_set(key->p) && is_set(key->q) && is_set(key->dP) && is_set(key->dQ) && is_set(key->qP);
}

int width_of(const pstm_t &a)
{
    return std::max(limbs_of(&a), 1);
}

// A number of the key in `n` limbs (its own width by default).
class Key_number {
public:
    explicit Key_number(const pstm_t &a) : Key_number(a, width_of(a)) {}
    Key_number(const pstm_t &a, int n) : n_(n), v_(static_cast<size_t>(n))
    {
        if (v_.get() != nullptr)
            load_limbs(&a, v_.get(), n_);
    }
    bool ok() const { return v_.get() != nullptr; }
    int limbs() const { return n_; }
    Limb *get() const { return v_.get(); }

private:
    int n_;
    Wiped<Limb> v_;
};

// n random limbs. 0, -7, -8.
int32_t random_limbs(Limb *out, int n)
{
    const uint32_t len = static_cast<uint32_t>(n) * sizeof(Limb);
    Wiped<unsigned char> bytes(len);
    if (bytes.get() == nullptr)
        return PS_MEM_FAIL;
    int32_t rc = rsaRandomBytes(bytes.get(), len);
    if (rc == PS_SUCCESS)
        bytes_to_limbs(bytes.get(), len, out, n);
    return rc;
}

// The blinding of one operation in Montgomery form modulo N: r^e and r^-1 for
// a random r. The inverse is taken of r b for a second random b and then
// multiplied by b, so the inversion, which is not constant-time, only sees a
// value that tells nothing about r.
int32_t make_blinding(void *pool, const psRsaKey_t *key, const Montgomery &mn, const Key_number &e, Limb *r_e,
                      Limb *r_inv)
{
    const int n = mn.limbs();
    Wiped<Limb> buf(4 * static_cast<size_t>(n));
    if (buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *raw = buf.get(), *r = raw + n, *b = r + n, *rb = b + n;
    for (int attempt = 0; attempt < blinding_attempts; ++attempt) {
        int32_t rc = random_limbs(raw, n);
        if (rc == PS_SUCCESS) {
            mn.to_mont(raw, n, r);
            rc = random_limbs(raw, n);
        }
        if (rc != PS_SUCCESS)
            return rc;
        mn.to_mont(raw, n, b);
        mn.mul(r, b, rb);
        mn.from_mont(rb, rb);
        Temp product, inverse;
        rc = pstm_init_size(pool, &product.v, static_cast<uint32_t>(2 * n + 1));
        if (rc == PS_SUCCESS)
            rc = pstm_init_size(pool, &inverse.v, static_cast<uint32_t>(2 * n + 1));
        if (rc == PS_SUCCESS)
            rc = store_public(rb, n, &product.v);
        if (rc == PS_SUCCESS)
            rc = pstm_inverse_mod(pool, &product.v, &key->N, &inverse.v);
        if (rc == PS_FAILURE)  // r b shares a factor with N (or is 0): draw again
            continue;
        if (rc != PS_SUCCESS)
            return rc;
        load_limbs(&inverse.v, raw, n);
        mn.to_mont(raw, n, rb);
        mn.mul(rb, b, r_inv);
        return mn.pow_public(r, e.get(), e.limbs(), pstm_bit_length(&key->e), r_e);
    }
    return PS_FAILURE;
}

// Limbs of a blinded exponent d + k * order (see blind_exponent).
int blinded_limbs(int nd, int no)
{
    return std::max(nd, no) + multiplier_limbs;
}

// out = d + k * order for a random 64-bit k, in blinded_limbs(nd, no) limbs.
// For an order that the group's order divides, the exponent acts as d does.
int32_t blind_exponent(const Limb *d, int nd, const Limb *order, int no, Limb *out)
{
    Limb k[multiplier_limbs] = {};
    int32_t rc = random_limbs(k, multiplier_limbs);
    if (rc != PS_SUCCESS)
        return rc;
    const int nout = blinded_limbs(nd, no);
    for (int i = 0; i < nout; ++i)
        out[i] = 0;
    mul_limbs(order, no, k, multiplier_limbs, out);
    add_limbs(out, nout, d, nd, out);
    memset_s(k, sizeof k, 0, sizeof k);
    return PS_SUCCESS;
}

// One half of the CRT form: x^(d + k (m - 1)) mod m in Montgomery form, for
// the prime m of mm and its exponent d.
int32_t crt_half(const Montgomery &mm, const pstm_t &d, const Limb *x, int nx, Limb *out)
{
    const int n = mm.limbs();
    Key_number exponent(d);
    const int ne = blinded_limbs(exponent.limbs(), n);
    Wiped<Limb> buf(static_cast<size_t>(ne) + 2 * static_cast<size_t>(n));
    if (!exponent.ok() || buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *blinded = buf.get(), *order = blinded + ne, *base = order + n;
    for (int j = 0; j < n; ++j)
        order[j] = mm.modulus()[j];
    order[0] &= ~Limb{1};  // m - 1 for the odd m
    int32_t rc = blind_exponent(exponent.get(), exponent.limbs(), order, n, blinded);
    if (rc != PS_SUCCESS)
        return rc;
    mm.to_mont(x, nx, base);
    return mm.pow(base, blinded, ne, ne * limb_bits, out);
}

// y = ((a - b) qP mod p) q + b from a = x^dP mod p and b = x^dQ mod q, in ny
// limbs.
int32_t crt_exponent(const psRsaKey_t *key, const Limb *x, int nx, Limb *y, int ny)
{
    Key_number p(key->p), q(key->q);
    if (!p.ok() || !q.ok())
        return PS_MEM_FAIL;
    const int np = p.limbs(), nq = q.limbs();
    Key_number qp(key->qP, np);
    Montgomery mp(p.get(), np), mq(q.get(), nq);
    Wiped<Limb> buf(3 * static_cast<size_t>(np) + 2 * static_cast<size_t>(nq));
    if (!qp.ok() || !mp.ok() || !mq.ok() || buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *a = buf.get(), *b = a + np, *h = b + nq, *sum = h + np;
    int32_t rc = crt_half(mp, key->dP, x, nx, a);
    if (rc == PS_SUCCESS)
        rc = crt_half(mq, key->dQ, x, nx, b);
    if (rc != PS_SUCCESS)
        return rc;
    mq.from_mont(b, b);
    mp.to_mont(b, nq, h);
    mp.sub(a, h, h);
    mp.mul(h, qp.get(), h);
    mul_limbs(h, np, q.get(), nq, sum);
    add_limbs(sum, np + nq, b, nq, sum);
    for (int j = 0; j < ny; ++j)
        y[j] = j < np + nq ? sum[j] : 0;
    return PS_SUCCESS;
}

// x^(d + k (e d - 1)) mod N, in and out in Montgomery form: e d - 1 is a
// multiple of the group's order whenever d is the key's private exponent.
int32_t plain_exponent(const psRsaKey_t *key, const Montgomery &mn, const Key_number &e, const Limb *x,
                       Limb *out)
{
    Key_number d(key->d);
    const int nd = d.limbs(), no = nd + e.limbs(), ne = blinded_limbs(nd, no);
    Wiped<Limb> buf(static_cast<size_t>(no + ne));
    if (!d.ok() || buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *order = buf.get(), *blinded = order + no;
    const Limb one = 1;
    mul_limbs(d.get(), nd, e.get(), e.limbs(), order);
    sub_limbs(order, no, &one, 1, order);
    int32_t rc = blind_exponent(d.get(), nd, order, no, blinded);
    if (rc != PS_SUCCESS)
        return rc;
    return mn.pow(x, blinded, ne, ne * limb_bits, out);
}

}  // namespace

int32_t rsa_private_op(void *pool, const psRsaKey_t *key, const pstm_t *x, unsigned char *out, uint32_t size)
{
    if (!is_set(key->e) || !is_set(key->N))
        return PS_FAILURE;
    const bool crt = key->optimized == 1;
    if (crt ? !has_crt_parts(key) : !is_set(key->d))
        return PS_FAILURE;
    Montgomery mn(&key->N);
    const int n = mn.limbs();
    Key_number e(key->e), input(*x, n);
    Wiped<Limb> buf(5 * static_cast<size_t>(n));
    if (!mn.ok() || !e.ok() || !input.ok() || buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *r_e = buf.get(), *r_inv = r_e + n, *y = r_inv + n, *plain = y + n, *check = plain + n;

    int32_t rc = make_blinding(pool, key, mn, e, r_e, r_inv);
    if (rc != PS_SUCCESS)
        return rc;
    mn.to_mont(input.get(), n, y);
    mn.mul(y, r_e, y);  // x r^e
    if (crt) {
        mn.from_mont(y, plain);
        rc = crt_exponent(key, plain, n, y, n);
        if (rc == PS_SUCCESS) {
            mn.to_mont(y, n, plain);
            mn.mul(plain, r_inv, y);
        }
    } else {
        rc = plain_exponent(key, mn, e, y, plain);
        if (rc == PS_SUCCESS)
            mn.mul(plain, r_inv, y);
    }
    if (rc == PS_SUCCESS)
        rc = mn.pow_public(y, e.get(), e.limbs(), pstm_bit_length(&key->e), check);
    if (rc != PS_SUCCESS)
        return rc;
    mn.from_mont(y, y);
    mn.from_mont(check, check);
    if (ct::declassified(equal_mask(check, input.get(), n)) == 0)
        return PS_FAILURE;
    limbs_to_bytes(y, n, out, size);
    return PS_SUCCESS;
}
