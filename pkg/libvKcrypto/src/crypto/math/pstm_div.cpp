// Division with remainder, modular reduction and modular multiplication.
#include <cstring>

#include "limbs.h"
#include "pstm_internal.h"

using namespace pstm_detail;

static int leading_zeros(pstm_digit d)
{
    int n = 0;
    while ((d & 0x80000000u) == 0) {
        d <<= 1;
        ++n;
    }
    return n;
}

// Shifts n digits of src left by s bits (0 <= s < 32) into dst, returning the
// bits shifted out at the top.
static pstm_digit shift_digits_left(const pstm_digit *src, int32_t n, int s, pstm_digit *dst)
{
    if (s == 0) {
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(pstm_digit));
        return 0;
    }
    pstm_digit out = src[n - 1] >> (32 - s);
    for (int32_t i = n - 1; i > 0; --i)
        dst[i] = (src[i] << s) | (src[i - 1] >> (32 - s));
    dst[0] = src[0] << s;
    return out;
}

// Long division of magnitudes (Knuth, algorithm D): q[0 .. m-n] = u / v and
// r[0 .. n) = u mod v for u of m digits and v of n digits, m >= n, v[n-1] != 0.
// w holds m + 1 + n working digits.
static void divide_digits(const pstm_digit *u, int32_t m, const pstm_digit *v, int32_t n, pstm_digit *q,
                          pstm_digit *r, pstm_digit *w)
{
    pstm_digit *un = w;          // m + 1 digits: normalised dividend
    pstm_digit *vn = w + m + 1;  // n digits: normalised divisor
    int s = leading_zeros(v[n - 1]);
    shift_digits_left(v, n, s, vn);
    un[m] = shift_digits_left(u, m, s, un);
    const uint64_t base = uint64_t{1} << 32;
    for (int32_t j = m - n; j >= 0; --j) {
        uint64_t num = (static_cast<uint64_t>(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = num / vn[n - 1];
        uint64_t rhat = num % vn[n - 1];
        while (qhat >= base || (n > 1 && qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2]))) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base)
                break;
        }
        // un[j .. j+n] -= qhat * vn
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint64_t p = qhat * vn[i] + carry;
            carry = p >> 32;
            int64_t t = static_cast<int64_t>(un[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<pstm_digit>(t);
            borrow = t < 0 ? 1 : 0;
        }
        int64_t t = static_cast<int64_t>(un[j + n]) - borrow - static_cast<int64_t>(carry);
        un[j + n] = static_cast<pstm_digit>(t);
        if (t < 0) {  // the estimate was one too large: add the divisor back
            --qhat;
            un[j + n] += add_limbs(un + j, n, vn, n, un + j);
        }
        q[j] = static_cast<pstm_digit>(qhat);
    }
    // Undo the normalisation of the remainder.
    for (int32_t i = 0; i < n; ++i) {
        r[i] = s == 0 ? un[i] : (un[i] >> s) | (un[i + 1] << (32 - s));
    }
}

int32_t pstm_quotient(void *, const pstm_t *a, const pstm_t *b, pstm_t *c, pstm_t *d)
{
    if (b->used == 0)
        return PS_LIMIT_FAIL;
    if (pstm_compare_abs(a, b) < 0) {
        int32_t rc = d != nullptr ? pstm_assign(a, d) : PS_SUCCESS;
        if (c != nullptr && rc == PS_SUCCESS)
            pstm_set_zero(c);
        return rc;
    }
    int32_t m = a->used, n = b->used;
    int16_t qsign = static_cast<int16_t>(a->sign ^ b->sign), rsign = a->sign;
    // quotient m - n + 1, remainder n, then the working room
    uint32_t digits = static_cast<uint32_t>((m - n + 1) + n + (m + 1 + n));
    Scratch work(nullptr, 0, digits);
    if (work.get() == nullptr)
        return PS_MEM_FAIL;
    pstm_digit *q = work.get(), *r = q + (m - n + 1);
    divide_digits(a->dp, m, b->dp, n, q, r, r + n);
    int32_t rc = PS_SUCCESS;
    if (d != nullptr)
        rc = store_digits(r, n, rsign, d);
    if (c != nullptr && rc == PS_SUCCESS)
        rc = store_digits(q, m - n + 1, qsign, c);
    return rc;
}

int32_t pstm_modulo(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c)
{
    Temp rem;
    int32_t rc = pstm_init_size(pool, &rem.v, static_cast<uint32_t>(b->used) + 1);
    if (rc == PS_SUCCESS)
        rc = pstm_quotient(pool, a, b, nullptr, &rem.v);
    if (rc == PS_SUCCESS && rem.v.used != 0 && rem.v.sign != b->sign)
        rc = pstm_plus(&rem.v, b, &rem.v);
    if (rc == PS_SUCCESS)
        rc = pstm_assign(&rem.v, c);
    return rc;
}

int32_t pstm_mul_mod(void *pool, const pstm_t *a, const pstm_t *b, const pstm_t *m, pstm_t *c)
{
    Temp prod;
    int32_t rc = pstm_init_size(pool, &prod.v, static_cast<uint32_t>(a->used + b->used));
    if (rc == PS_SUCCESS)
        rc = pstm_product(pool, a, b, &prod.v, nullptr, 0);
    if (rc == PS_SUCCESS)
        rc = pstm_modulo(pool, &prod.v, m, c);
    return rc;
}
