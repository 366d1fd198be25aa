#include "montgomery.h"

#include <cstring>

namespace pstm_detail {

namespace {

constexpr int secret_window = 3;
constexpr int secret_entries = 1 << secret_window;

void copy_limbs(const Limb *a, int n, Limb *out)
{
    if (out != a)
        std::memmove(out, a, static_cast<size_t>(n) * sizeof(Limb));
}

// Bit i of e (ne limbs); i is public.
Limb bit_at(const Limb *e, int ne, int i)
{
    return i / kLimbBits<Limb> < ne ? (e[i / kLimbBits<Limb>] >> (i % kLimbBits<Limb>)) & 1 : 0;
}

// The `width` bits of e from bit `low` up, those from `bits` on taken as zero.
Limb window_at(const Limb *e, int ne, int bits, int low, int width)
{
    Limb v = 0;
    for (int j = width - 1; j >= 0; --j)
        v = (v << 1) | (low + j < bits ? bit_at(e, ne, low + j) : 0);
    return v;
}

// out = table[index] for `entries` entries of n limbs, every entry read.
void select_entry(const Limb *table, int entries, int n, Limb index, Limb *out)
{
    for (int j = 0; j < n; ++j)
        out[j] = 0;
    for (int k = 0; k < entries; ++k) {
        Limb take = ct::mask_equal(static_cast<Limb>(k), index);
        const Limb *entry = table + static_cast<size_t>(k) * n;
        for (int j = 0; j < n; ++j)
            out[j] |= entry[j] & take;
    }
}

int bit_length_of(Limb v)
{
    int bits = 0;
    for (; v != 0; v >>= 1)
        ++bits;
    return bits;
}

}  // namespace

Montgomery::Montgomery(const Limb *m, int n) : n_(n), buf_(n > 0 ? 6 * static_cast<size_t>(n) + 1 : 0)
{
    if (!take_modulus(m))
        return;
    // R mod m: 2^(limb bits * (n - 1)) lies below m (for n = 1 it is 1, which
    // reduces to 0 only when m = 1), and one limb's worth of doublings follow.
    one_[n - 1] = 1;
    reduce_once(one_, 0);
    for (int i = 0; i < kLimbBits<Limb>; ++i)
        add(one_, one_, one_);
    // R^2 mod m is the Montgomery form of 2^(limb bits * n): (2 R)^(bits n).
    add(one_, one_, rr_);
    const Limb rbits = static_cast<Limb>(n) * kLimbBits<Limb>;
    ok_ = pow_public(rr_, &rbits, 1, bit_length_of(rbits), rr_) == PS_SUCCESS;
}

Montgomery::Montgomery(const pstm_t *m)
    : n_(limbs_for_digits<Limb>(m->used)), buf_(n_ > 0 ? 6 * static_cast<size_t>(n_) + 1 : 0)
{
    Wiped<Limb> limbs(static_cast<size_t>(n_));
    if (limbs.get() == nullptr)
        return;
    pack_digits(m->dp, m->used, limbs.get(), n_);
    Temp r2;
    if (!take_modulus(limbs.get()) ||
        pstm_init_size(nullptr, &r2.v, static_cast<uint32_t>(m->used) + 1) != 0 ||
        pstm_set_power_of_two(&r2.v, 2 * n_ * kLimbBits<Limb>) != 0 ||
        pstm_modulo(nullptr, &r2.v, m, &r2.v) != 0)
        return;
    pack_digits(r2.v.dp, r2.v.used, rr_, n_);
    from_mont(rr_, one_);
    ok_ = true;
}

bool Montgomery::take_modulus(const Limb *m)
{
    if (buf_.get() == nullptr || m == nullptr)
        return false;
    m_ = buf_.get();
    one_ = m_ + n_;
    rr_ = one_ + n_;
    chunk_ = rr_ + n_;
    t_ = chunk_ + n_;
    copy_limbs(m, n_, m_);
    rho_ = mont_rho_limb(m_[0]);
    return true;
}

void Montgomery::reduce_once(Limb *v, Limb top) const
{
    reduce_once_limbs(v, top, m_, n_, t_);
}

void Montgomery::mul(const Limb *a, const Limb *b, Limb *out) const
{
    mul_limbs(a, n_, b, n_, t_);
    t_[2 * n_] = 0;
    mont_reduce_limbs(t_, m_, n_, rho_);
    copy_limbs(t_ + n_, n_, out);
}

void Montgomery::sqr(const Limb *a, Limb *out) const
{
    sqr_limbs(a, n_, t_);
    t_[2 * n_] = 0;
    mont_reduce_limbs(t_, m_, n_, rho_);
    copy_limbs(t_ + n_, n_, out);
}

void Montgomery::add(const Limb *a, const Limb *b, Limb *out) const
{
    Limb carry = add_limbs(a, n_, b, n_, out);
    reduce_once(out, carry);
}

void Montgomery::sub(const Limb *a, const Limb *b, Limb *out) const
{
    Limb borrow = sub_limbs(a, n_, b, n_, out);
    add_masked_limbs(out, m_, ct::mask_of_bit(borrow), n_);
}

// Horner's rule on chunks of n limbs c_j, a = sum c_j R^j, from the top:
// acc = acc R + c_j R, each step one product by R^2 for either term.
void Montgomery::to_mont(const Limb *a, int na, Limb *out) const
{
    const int chunks = (na + n_ - 1) / n_;
    for (int j = 0; j < n_; ++j)
        out[j] = 0;
    for (int c = chunks - 1; c >= 0; --c) {
        for (int j = 0; j < n_; ++j) {
            int at = c * n_ + j;
            chunk_[j] = at < na ? a[at] : 0;
        }
        if (c != chunks - 1)
            mul(out, rr_, out);
        mul(chunk_, rr_, chunk_);
        add(out, chunk_, out);
    }
}

void Montgomery::from_mont(const Limb *a, Limb *out) const
{
    for (int j = 0; j <= 2 * n_; ++j)
        t_[j] = j < n_ ? a[j] : 0;
    mont_reduce_limbs(t_, m_, n_, rho_);
    copy_limbs(t_ + n_, n_, out);
}

void Montgomery::reduce(const Limb *a, int na, Limb *out) const
{
    to_mont(a, na, out);
    from_mont(out, out);
}

int32_t Montgomery::pow(const Limb *base, const Limb *e, int ne, int bits, Limb *out) const
{
    const int n = n_;
    Wiped<Limb> buf((secret_entries + 2) * static_cast<size_t>(n));
    if (buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *table = buf.get(), *acc = table + secret_entries * n, *pick = acc + n;
    auto entry = [&](int k) { return table + static_cast<size_t>(k) * n; };
    copy_limbs(one_, n, entry(0));
    copy_limbs(base, n, entry(1));
    for (int k = 2; k < secret_entries; ++k)
        mul(entry(k - 1), base, entry(k));

    copy_limbs(one_, n, acc);
    const int windows = (bits + secret_window - 1) / secret_window;
    for (int i = windows - 1; i >= 0; --i) {
        select_entry(table, secret_entries, n, window_at(e, ne, bits, i * secret_window, secret_window),
                     pick);
        if (i == windows - 1) {
            copy_limbs(pick, n, acc);
            continue;
        }
        for (int j = 0; j < secret_window; ++j)
            sqr(acc, acc);
        mul(acc, pick, acc);
    }
    copy_limbs(acc, n, out);
    return PS_SUCCESS;
}

// Left to right: before the first 1 bit nothing is done; a 0 bit outside a
// window squares; a 1 bit opens a window of w bits, applied by w squarings and
// one product by M[window]; a window left open at the end is finished bit by
// bit. The table holds M[2^(w-1)] to M[2^w - 1].
int32_t Montgomery::pow_public(const Limb *base, const Limb *e, int ne, int bits, Limb *out) const
{
    const int n = n_;
    const int w = bits >= 50 ? 3 : 2;
    const int first = 1 << (w - 1), entries = 1 << (w - 1);
    Wiped<Limb> buf((static_cast<size_t>(entries) + 2) * n);
    if (buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *m1 = buf.get(), *res = m1 + n, *table = res + n;
    auto entry = [&](int k) { return table + static_cast<size_t>(n) * (k - first); };
    copy_limbs(base, n, m1);
    copy_limbs(one_, n, res);
    sqr(m1, entry(first));
    for (int i = 1; i < w - 1; ++i)
        sqr(entry(first), entry(first));
    for (int k = first + 1; k < (1 << w); ++k)
        mul(entry(k - 1), m1, entry(k));

    bool started = false;
    int held = 0, window = 0;
    for (int i = bits - 1; i >= 0; --i) {
        bool bit = bit_at(e, ne, i) != 0;
        if (held == 0 && !bit) {
            if (started)
                sqr(res, res);
            continue;
        }
        started = true;
        window |= (bit ? 1 : 0) << (w - 1 - held);
        if (++held == w) {
            for (int j = 0; j < w; ++j)
                sqr(res, res);
            mul(res, entry(window), res);
            held = 0;
            window = 0;
        }
    }
    for (int j = 0; j < held; ++j) {
        sqr(res, res);
        if ((window >> (w - 1 - j)) & 1)
            mul(res, m1, res);
    }
    copy_limbs(res, n, out);
    return PS_SUCCESS;
}

}  // namespace pstm_detail
