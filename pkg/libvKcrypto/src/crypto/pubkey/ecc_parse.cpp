// EC keys from DER: certificate subject keys and SEC 1 ECPrivateKey.
#include "ecc_ops.h"
#include "padded_int.h"
#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/pubkey.h"

using namespace pubkey_detail;

namespace {

constexpr unsigned char curve_param_tag = 0xA0;  // [0] ECParameters
constexpr unsigned char public_key_tag = 0xA1;   // [1] publicKey
// The limit applies to the encoded length, so a small scalar passes only if it is padded with
// leading zeros.
constexpr uint32_t min_private_key_bytes = 24;
constexpr int32_t ec_private_key_version = 1;

// A header of the given tag with a definite length within the `len` bytes at
// *p; the cursor moves to the content. False otherwise.
bool read_header(const unsigned char **p, uint32_t len, unsigned char tag, uint32_t *contentLen)
{
    if (len < 1 || **p != tag)
        return false;
    // The header is read through a copy, so the caller's cursor does not move on failure. The tag
    // has used one byte, which leaves len - 1 for the length field.
    const unsigned char *q = *p + 1;
    if (readAsnLength(&q, len - 1, contentLen) != PS_SUCCESS)
        return false;
    *p = q;
    return true;
}

// A BIT STRING holding an X9.63 point of the curve into the key.
bool read_point(void *pool, const unsigned char **p, uint32_t len, psEccKey_t *key, const psEccCurve_t *curve)
{
    const unsigned char *q = *p;
    uint32_t bitLen = 0;
    // An empty BIT STRING is refused here, since bitLen - 1 below would wrap around to a huge
    // length.
    if (!read_header(&q, len, ASN_BIT_STRING, &bitLen) || bitLen < 1)
        return false;
    // The first content byte counts the unused bits.
    if (psEccImportPoint(pool, q + 1, bitLen - 1, key, curve) != PS_SUCCESS)
        return false;
    *p = q + bitLen;
    return true;
}

// The curve of an OBJECT IDENTIFIER at *p.
const psEccCurve_t *read_curve(const unsigned char **p, uint32_t len)
{
    int32_t oidSum = 0;
    uint32_t paramLen = 0;
    const psEccCurve_t *curve = nullptr;
    // A malformed identifier and an unknown curve both come back as null, and the cursor may have
    // moved in either case.
    if (readAsnOidSum(p, len, &oidSum, 0, &paramLen) != PS_SUCCESS ||
        psEccGetCurveByOid(oidSum, &curve) != PS_SUCCESS)
        return nullptr;
    return curve;
}

// The ECPrivateKey structure into the key; false on any format error.
bool parse_private(void *pool, const unsigned char *der, uint32_t len, psEccKey_t *key,
                   const psEccCurve_t *defaultCurve)
{
    const unsigned char *p = der;
    uint32_t seqLen = 0;
    if (readAsnSequence(&p, len, &seqLen) != PS_SUCCESS)
        return false;
    // The remaining fields are bounded by end - p, the bytes left in the sequence, and not by the
    // length of the whole input.
    const unsigned char *end = p + seqLen;
    int32_t version = 0;
    uint32_t privLen = 0;
    if (readAsnSmallInt(&p, static_cast<uint32_t>(end - p), &version) != PS_SUCCESS ||
        version != ec_private_key_version ||
        !read_header(&p, static_cast<uint32_t>(end - p), ASN_OCTET_STRING, &privLen) ||
        privLen < min_private_key_bytes)
        return false;
    // From here on the key owns an allocated k. The early returns below leave it in place, because
    // the caller frees the whole wrapper on failure.
    if (read_new_int(pool, p, privLen, &key->k) != PS_SUCCESS)
        return false;
    p += privLen;

    // A curve named in the structure replaces the caller's default. With neither of them the parse
    // fails, as the scalar cannot be checked without an order.
    const psEccCurve_t *curve = defaultCurve;
    uint32_t partLen = 0;
    if (p < end && *p == curve_param_tag) {
        if (!read_header(&p, static_cast<uint32_t>(end - p), curve_param_tag, &partLen))
            return false;
        const unsigned char *partEnd = p + partLen;
        curve = read_curve(&p, partLen);
        // The identifier must fill the tagged field exactly; trailing bytes inside it are a format
        // error.
        if (p != partEnd)
            return false;
    }
    if (curve == nullptr)
        return false;
    key->curve = curve;
    // The range check has to wait until the curve is settled, though k was read earlier, and it
    // comes before k is used to derive a point.
    if (!ecc_scalar_in_range(curve, &key->k))
        return false;

    // The public key field is optional. When it is absent, the point is computed as k times the
    // generator.
    if (p < end && *p == public_key_tag) {
        if (!read_header(&p, static_cast<uint32_t>(end - p), public_key_tag, &partLen))
            return false;
        const unsigned char *partEnd = p + partLen;
        if (!read_point(pool, &p, partLen, key, curve) || p != partEnd)
            return false;
    } else if (ecc_mul_point(curve, &key->k, nullptr, &key->pubkey) != PS_SUCCESS) {
        return false;
    }
    // This must come after read_point, because psEccImportPoint marks the key as PS_ECC_PUBLIC.
    key->type = PS_ECC_PRIVATE;
    return true;
}

}  // namespace

// Reads the curve identifier and then the point that follows it. The caller's cursor advances past
// both only on success, and the key's point is replaced only once the new one has passed its
// checks.
int32_t psEccParseSubjectKey(void *pool, const unsigned char **cursor, uint32_t len, psEccKey_t *key)
{
    if (cursor == nullptr || *cursor == nullptr || key == nullptr)
        return PS_FAILURE;
    const unsigned char *p = *cursor;
    const unsigned char *end = p + len;
    const psEccCurve_t *curve = read_curve(&p, len);
    if (curve == nullptr || !read_point(pool, &p, static_cast<uint32_t>(end - p), key, curve))
        return PS_FAILURE;
    key->pool = pool;
    *cursor = p;
    return PS_SUCCESS;
}

// The given curve serves keys that do not name their own and may be null. On any failure with a
// non-null key argument, *key is null and the caller has nothing to free.
int32_t psEccParsePrivKeyWithCurve(void *pool, const unsigned char *der, uint32_t len, psPubKey_t **key,
                                   const psEccCurve_t *curve)
{
    if (key == nullptr)
        return PS_FAILURE;
    *key = nullptr;
    if (der == nullptr)
        return PS_FAILURE;
    psPubKey_t *wrapper = psNewPubKey(pool);
    if (wrapper == nullptr) {
        psError("Memory allocation error in pkcs1ParsePrivBin\n");
        return PS_MEM_FAIL;
    }
    wrapper->type = PS_ECC;
    psEccKey_t *ecc = &wrapper->key->ecc;
    ecc->pool = pool;
    ecc->pubkey.pool = pool;
    if (!parse_private(pool, der, len, ecc, curve)) {
        psFreePubKey(wrapper);
        return PS_FAILURE;
    }
    // The key size counts both coordinates: a curve of 32 bytes gives 64.
    wrapper->keysize = 2 * static_cast<uint32_t>(ecc->curve->size);
    *key = wrapper;
    return PS_SUCCESS;
}

int32_t psEccParsePrivKey(void *pool, const unsigned char *der, uint32_t len, psPubKey_t **key)
{
    // Without a default curve, the DER itself must name one.
    return psEccParsePrivKeyWithCurve(pool, der, len, key, nullptr);
}
