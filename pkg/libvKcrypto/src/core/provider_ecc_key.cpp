/*
 * Finds the curve behind an algorithm id and builds a temporary EC key on it from raw bytes. The
 * three id ranges are reduced to an index into one list of names. A missing curve or a failed
 * allocation is not reported at construction but by the setters returning false.
 */
#include "core/provider_ecc_key.h"

#include <cstdlib>
#include <vector>

#include "core/provider_numbers.h"
#include "vkcrypto/provider.h"

namespace vkc::provider {

namespace {

// In the order of the ECDSA and key-generation ids.
constexpr const char *kCurveNames[] = {"ECC-192", "ECC-224", "ECC-256", "ECC-384", "ECC-521",
                                       "BP-224",  "BP-256",  "BP-384",  "BP-512"};
constexpr uint32_t kCurves = sizeof kCurveNames / sizeof kCurveNames[0];
constexpr uint32_t kPrimeEcdhCurves = VK_PF_CP_ECDH_ECC384 - VK_PF_CP_ECDH_ECC192 + 1;
// The leading byte that marks an uncompressed point, followed by x and y in full.
constexpr uint8_t kUncompressed = 0x04;

const psEccCurve_t *curve_at(uint32_t index)
{
    const psEccCurve_t *curve = nullptr;
    // An index past the list and a name the library does not find both give NULL.
    if (index >= kCurves || psEccGetCurveByName(kCurveNames[index], &curve) != 0)
        return nullptr;
    return curve;
}

// Appends a coordinate left-padded to size bytes; false when it is longer.
bool append_padded(std::vector<uint8_t> &out, const uint8_t *v, uint32_t len, uint32_t size)
{
    if (v == nullptr || len > size)
        return false;
    // A 31-byte x on a curve of size 32 gets one leading zero, making the whole point 1 + 32 + 32
    // = 65 bytes.
    out.insert(out.end(), size - len, 0);
    out.insert(out.end(), v, v + len);
    return true;
}

}  // namespace

const psEccCurve_t *ecdsa_curve(uint32_t alg)
{
    // The comparison keeps the unsigned subtraction from wrapping; curve_at checks the upper end.
    return alg >= VK_PF_CP_ECDSA_ECC192 ? curve_at(alg - VK_PF_CP_ECDSA_ECC192) : nullptr;
}

const psEccCurve_t *ecdh_curve(uint32_t alg)
{
    if (alg >= VK_PF_CP_ECDH_ECC192 && alg <= VK_PF_CP_ECDH_ECC384)
        return curve_at(alg - VK_PF_CP_ECDH_ECC192);
    // ECDH ids come in two runs, and the second continues the index where the first stopped: its
    // first id maps to kPrimeEcdhCurves.
    if (alg >= VK_PF_CP_ECDH_ECC521 && alg <= VK_PF_CP_ECDH_BP512)
        return curve_at(kPrimeEcdhCurves + alg - VK_PF_CP_ECDH_ECC521);
    return nullptr;
}

const psEccCurve_t *keygen_curve(uint32_t alg)
{
    return alg >= VK_PF_CP_KG_ECC192 ? curve_at(alg - VK_PF_CP_KG_ECC192) : nullptr;
}

Ecc_key::Ecc_key(const psEccCurve_t *curve)
    : key_(static_cast<psEccKey_t *>(std::calloc(1, sizeof(psEccKey_t))))
{
    if (key_ != nullptr)
        key_->curve = curve;
}

Ecc_key::~Ecc_key()
{
    psEccFreeKey(&key_);
}

bool Ecc_key::set_point(const uint8_t *x, uint32_t x_len, const uint8_t *y, uint32_t y_len)
{
    if (key_ == nullptr || key_->curve == nullptr)
        return false;
    const uint32_t size = static_cast<uint32_t>(key_->curve->size);
    std::vector<uint8_t> point{kUncompressed};
    if (!append_padded(point, x, x_len, size) || !append_padded(point, y, y_len, size))
        return false;
    return psEccImportPoint(nullptr, point.data(), static_cast<uint32_t>(point.size()), key_, key_->curve) ==
           0;
}

bool Ecc_key::set_scalar(const uint8_t *d, uint32_t d_len)
{
    if (key_ == nullptr || key_->curve == nullptr || d == nullptr)
        return false;
    // Clears any earlier scalar before the new one is read in.
    pstm_clear(&key_->k);
    if (!import_int(&key_->k, d, d_len))
        return false;
    key_->type = PS_ECC_PRIVATE;
    return true;
}

}  // namespace vkc::provider
