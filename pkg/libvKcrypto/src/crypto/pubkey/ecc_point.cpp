// EC points: construction, and X9.63 import and export of public points.
#include <cstdlib>
#include <initializer_list>

#include "ecc_group.h"
#include "ecc_ops.h"
#include "padded_int.h"

using namespace pubkey_detail;

namespace {

// The X9.63 lead byte of a point written as x then y in full; import refuses the other forms.
constexpr unsigned char kUncompressed = 0x04;

}  // namespace

psEccPoint *psEccPointNew(void *pool, int32_t digits)
{
    // Zeroed memory marks the three integers as unset, so psEccPointFree can release a point whose
    // construction stopped halfway.
    auto *pt = static_cast<psEccPoint *>(std::calloc(1, sizeof(psEccPoint)));
    if (pt == nullptr)
        return nullptr;
    pt->pool = pool;
    for (pstm_t *c : {&pt->x, &pt->y, &pt->z}) {
        int32_t rc = digits > 0 ? pstm_init_size(pool, c, static_cast<uint32_t>(digits)) : pstm_init(pool, c);
        if (rc != PS_SUCCESS) {
            psEccPointFree(pt);
            return nullptr;
        }
    }
    return pt;
}

void psEccPointFree(psEccPoint *point)
{
    if (point == nullptr)
        return;
    ecc_clear_point(point);
    std::free(point);
}

int32_t psEccImportPoint(void *pool, const unsigned char *in, uint32_t len, psEccKey_t *key,
                         const psEccCurve_t *curve)
{
    if (curve == nullptr)
        return PS_UNSUPPORTED_FAIL;
    uint32_t size = static_cast<uint32_t>(curve->size);
    // A curve of 32 bytes takes exactly 2 * 32 + 1 = 65 bytes: the lead byte, x and y.
    if (in == nullptr || key == nullptr || len != 2 * size + 1)
        return PS_ARG_FAIL;
    if (in[0] != kUncompressed)
        return PS_UNSUPPORTED_FAIL;
    // The point is built in a local record, so a failed import leaves the key's former point,
    // curve and type as they were.
    psEccPoint pt{};
    pt.pool = pool;
    int32_t rc = read_new_int(pool, in + 1, size, &pt.x);
    if (rc == PS_SUCCESS)
        rc = read_new_int(pool, in + 1 + size, size, &pt.y);
    if (rc == PS_SUCCESS)
        rc = pstm_init_size(pool, &pt.z, 1);
    if (rc != PS_SUCCESS) {
        ecc_clear_point(&pt);
        return rc;
    }
    // is_valid_affine accepts only points with z equal to 1, so z is set before the check.
    pstm_set_digit(&pt.z, 1);
    ecc_detail::Group group(curve);
    bool valid = group.status() == PS_SUCCESS && group.is_valid_affine(&pt);
    if (!valid) {
        rc = group.status() != PS_SUCCESS ? group.status() : PS_LIMIT_FAIL;
        ecc_clear_point(&pt);
        return rc;
    }
    // The old integers are released first. The structure copy then passes ownership of the new
    // ones to the key, so pt must not be cleared afterwards.
    ecc_clear_point(&key->pubkey);
    key->pubkey = pt;
    key->curve = curve;
    key->type = PS_ECC_PUBLIC;
    return PS_SUCCESS;
}

int32_t psEccExportPoint(void *, const psEccKey_t *key, unsigned char *out, uint32_t *len)
{
    if (key == nullptr || key->curve == nullptr || len == nullptr || !ecc_is_affine(&key->pubkey))
        return PS_ARG_FAIL;
    uint32_t size = static_cast<uint32_t>(key->curve->size);
    uint32_t need = 2 * size + 1;
    // The caller's room is saved before *len is overwritten with the needed size; a call with a
    // null buffer thus serves to ask for that size.
    uint32_t room = *len;
    *len = need;
    if (room < need || out == nullptr)
        return PS_LIMIT_FAIL;
    out[0] = kUncompressed;
    // Padding to the full width keeps y at offset 1 + size even when x has leading zero bytes.
    int32_t rc = write_padded_int(&key->pubkey.x, out + 1, size);
    if (rc == PS_SUCCESS)
        rc = write_padded_int(&key->pubkey.y, out + 1 + size, size);
    return rc;
}
