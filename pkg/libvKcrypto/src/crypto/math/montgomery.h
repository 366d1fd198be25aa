// Montgomery arithmetic on fixed-width limb arrays, on which every private-key
// operation of the library runs. Its work and the memory it touches depend
// only on the number of limbs of the modulus and, for an exponentiation, on
// the bit count it is given, never on the values: the modulus, the operands
// and a secret exponent may all be secret.
//
// Residues are arrays of limbs() limbs below the modulus m; a value a is held
// in Montgomery form as a R mod m, R = 2^(limb bits * limbs()). Outputs may be
// the same array as an input unless noted.
#pragma once

#include <cstdint>

#include "limbs.h"
#include "pstm_internal.h"

namespace pstm_detail {

using Limb = FastLimb;

class Montgomery {
public:
    // Arithmetic modulo the odd m of n >= 1 limbs whose top limb is not zero;
    // m may be secret. ok() is false when memory ran out.
    Montgomery(const Limb *m, int n);
    // The same for the public odd modulus of a record, set up faster: R^2 mod
    // m is found by a division, whose work depends on m.
    explicit Montgomery(const pstm_t *m);
    Montgomery(const Montgomery &) = delete;
    Montgomery &operator=(const Montgomery &) = delete;

    bool ok() const { return ok_; }
    int limbs() const { return n_; }
    const Limb *modulus() const { return m_; }
    // R mod m: the Montgomery form of 1.
    const Limb *one() const { return one_; }

    // out = a b / R mod m.
    void mul(const Limb *a, const Limb *b, Limb *out) const;
    void sqr(const Limb *a, Limb *out) const;
    // out = a + b mod m, a - b mod m.
    void add(const Limb *a, const Limb *b, Limb *out) const;
    void sub(const Limb *a, const Limb *b, Limb *out) const;
    // out = a R mod m for a of na >= 1 limbs of any value; out must not
    // overlap a.
    void to_mont(const Limb *a, int na, Limb *out) const;
    // out = a / R mod m: a residue back out of Montgomery form.
    void from_mont(const Limb *a, Limb *out) const;
    // out = a mod m for a of na >= 1 limbs; out must not overlap a.
    void reduce(const Limb *a, int na, Limb *out) const;

    // out = base^e, both in Montgomery form, for an exponent of ne limbs of
    // which the low `bits` bits count. Secret exponents: fixed windows of
    // three bits, each applied with three squarings and one product by a
    // table entry that is read by a scan of the whole table, so the work
    // depends on `bits` alone. 0, -8.
    int32_t pow(const Limb *base, const Limb *e, int ne, int bits, Limb *out) const;
    // The same for a public exponent: sliding windows that skip its zero bits
    // (window 3 for 50 bits and more, else 2). 0, -8.
    int32_t pow_public(const Limb *base, const Limb *e, int ne, int bits, Limb *out) const;

private:
    // Takes the modulus and its rho; false when memory ran out.
    bool take_modulus(const Limb *m);
    // v plus a top bit, below 2m, reduced below m.
    void reduce_once(Limb *v, Limb top) const;

    int n_;
    Limb rho_ = 0;
    Wiped<Limb> buf_;  // m, R mod m, R^2 mod m, a chunk, 2n + 1 working limbs
    Limb *m_ = nullptr, *one_ = nullptr, *rr_ = nullptr, *chunk_ = nullptr, *t_ = nullptr;
    bool ok_ = false;
};

// out = g^x mod p in limbs_for_digits(p.used) limbs, for a public odd p > 0, a
// non-negative g and a secret exponent of nx limbs of which the low `bits`
// count. 0, -6 for an even or zero p, -8.
int32_t pow_mod_secret(const pstm_t *g, const Limb *x, int nx, int bits, const pstm_t *p, Limb *out);

}  // namespace pstm_detail
