#include "ecc_ops.h"

#include <cstring>

#include "ecc_group.h"

namespace pubkey_detail {

int32_t ecc_read_order(const psEccCurve_t *curve, pstm_t *n)
{
    int32_t rc = pstm_init_size(nullptr, n, static_cast<uint32_t>(curve->size / 4 + 2));
    if (rc != PS_SUCCESS)
        return rc;
    rc = psEccReadHexInt(nullptr, n, curve->order, static_cast<int32_t>(std::strlen(curve->order)));
    if (rc != PS_SUCCESS)
        pstm_clear(n);
    return rc;
}

bool ecc_scalar_in_range(const psEccCurve_t *curve, const pstm_t *k)
{
    if (curve == nullptr || k->dp == nullptr || k->sign != PSTM_ZPOS || k->used == 0)
        return false;
    ScopedInt n;
    if (ecc_read_order(curve, &n.v) != PS_SUCCESS)
        return false;
    return pstm_compare(k, &n.v) < 0;
}

bool ecc_is_valid_private(const psEccKey_t *key)
{
    return key != nullptr && key->type == PS_ECC_PRIVATE && ecc_scalar_in_range(key->curve, &key->k);
}

int32_t ecc_mul_point(const psEccCurve_t *curve, const pstm_t *k, const psEccPoint *base, psEccPoint *out)
{
    ecc_detail::Group group(curve);
    if (group.status() != PS_SUCCESS)
        return group.status();
    if (!ecc_scalar_in_range(curve, k))
        return PS_ARG_FAIL;
    if (base != nullptr && !group.is_valid_affine(base))
        return group.status() != PS_SUCCESS ? group.status() : PS_LIMIT_FAIL;
    ecc_detail::JPoint p, r;
    group.alloc(&p);
    group.alloc(&r);
    if (base != nullptr)
        group.load(base, &p);
    else
        group.load_generator(&p);
    group.mul(k, p, &r);
    bool finite = group.store(r, out);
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
