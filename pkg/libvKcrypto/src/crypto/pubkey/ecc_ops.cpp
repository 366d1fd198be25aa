/*
 * Checks private scalars against the curve order, multiplies points by them, and hands the result
 * out as a public affine point or as the bytes of its x coordinate. Both products run through
 * multiply, which tests the group, the scalar and the base before any arithmetic, and differ in
 * how they leave projective form. A failure inside the group stays in its status, so that status
 * is read again after the conversion. Copies of the scalar and the projective result are wiped
 * once used.
 */
#include "ecc_ops.h"

#include <cstring>

#include "crypto/math/secret_limbs.h"
#include "ecc_group.h"

namespace pubkey_detail {

using ecc_detail::Group;
using ecc_detail::Number;
using ecc_detail::Point;

namespace {

// r = k * P as in ecc_mul_point, in projective form.
int32_t multiply(Group &group, const pstm_t *k, const psEccPoint *base, Point *r)
{
    if (group.status() != PS_SUCCESS)
        return group.status();
    if (!ecc_scalar_in_range(group.curve(), k))
        return PS_ARG_FAIL;
    // A point off the curve could have a small order, and the product would then tell k modulo
    // that order, so the base is checked before it is loaded.
    if (base != nullptr && !group.is_valid_affine(base))
        return group.status() != PS_SUCCESS ? group.status() : PS_LIMIT_FAIL;
    Point p;
    if (base != nullptr)
        group.load(base, &p);
    else
        group.load_generator(&p);
    Number scalar;
    group.load(k, &scalar);
    group.mul(scalar, p, r);
    ecc_detail::wipe(&scalar);
    return PS_SUCCESS;
}

}  // namespace

int32_t ecc_read_order(const psEccCurve_t *curve, pstm_t *n)
{
    // The size is in bytes and a digit holds four: 66 bytes give 66 / 4 + 2 = 18 digits, enough
    // for the 17 that 521 bits need.
    int32_t rc = pstm_init_size(nullptr, n, static_cast<uint32_t>(curve->size / 4 + 2));
    if (rc != PS_SUCCESS)
        return rc;
    rc = psEccReadHexInt(nullptr, n, curve->order, static_cast<int32_t>(std::strlen(curve->order)));
    // On failure nothing is left for the caller to clear.
    if (rc != PS_SUCCESS)
        pstm_clear(n);
    return rc;
}

bool ecc_scalar_in_range(const psEccCurve_t *curve, const pstm_t *k)
{
    // A trimmed zero has no used digits, so this test enforces the lower bound of 1; less_mask
    // below enforces the upper one.
    if (curve == nullptr || k->dp == nullptr || k->sign != PSTM_ZPOS || k->used == 0)
        return false;
    ScopedInt n;
    // A k with more digits than n is refused here, before it is loaded into the limb width of n.
    if (ecc_read_order(curve, &n.v) != PS_SUCCESS || k->used > n.v.used)
        return false;
    const int limbs = pstm_detail::limbs_of(&n.v);
    Number kl, nl;
    pstm_detail::load_limbs(k, kl.v, limbs);
    pstm_detail::load_limbs(&n.v, nl.v, limbs);
    const bool below = ct::declassified(pstm_detail::less_mask(kl.v, nl.v, limbs)) != 0;
    ecc_detail::wipe(&kl);
    return below;
}

bool ecc_is_valid_private(const psEccKey_t *key)
{
    return key != nullptr && key->type == PS_ECC_PRIVATE && ecc_scalar_in_range(key->curve, &key->k);
}

int32_t ecc_mul_point(const psEccCurve_t *curve, const pstm_t *k, const psEccPoint *base, psEccPoint *out)
{
    Group group(curve);
    Point r;
    int32_t rc = multiply(group, k, base, &r);
    if (rc != PS_SUCCESS)
        return rc;
    bool finite = group.store(r, out);
    ecc_detail::wipe(&r);  // its projective coordinates tell of k
    // store returns false both for infinity and for a failed step, so the status is looked at
    // first to tell the two apart.
    if (group.status() != PS_SUCCESS)
        return group.status();
    return finite ? PS_SUCCESS : PS_LIMIT_FAIL;
}

int32_t ecc_shared_x(const psEccCurve_t *curve, const pstm_t *k, const psEccPoint *base, unsigned char *out,
                     uint32_t size)
{
    Group group(curve);
    Point r;
    int32_t rc = multiply(group, k, base, &r);
    if (rc != PS_SUCCESS)
        return rc;
    Number x;
    const bool finite = ct::declassified(group.to_affine(r, &x, nullptr)) != 0;
    // The output bytes stay untouched unless the conversion succeeded and the point is finite.
    if (group.status() == PS_SUCCESS && finite)
        pstm_detail::limbs_to_bytes(x.v, group.limbs(), out, size);
    ecc_detail::wipe(&x);
    ecc_detail::wipe(&r);
    if (group.status() != PS_SUCCESS)
        return group.status();
    return finite ? PS_SUCCESS : PS_LIMIT_FAIL;
}

bool ecc_is_affine(const psEccPoint *pt)
{
    return pt->z.dp != nullptr && pt->z.sign == PSTM_ZPOS && pstm_compare_digit(&pt->z, 1) == 0;
}

void ecc_clear_point(psEccPoint *pt)
{
    pstm_clear(&pt->x);
    pstm_clear(&pt->y);
    pstm_clear(&pt->z);
}

}  // namespace pubkey_detail
