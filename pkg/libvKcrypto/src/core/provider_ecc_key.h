// EC keys of the provider's ECDSA, ECDH and key-generation ids, built from
// big-endian byte strings for one call.
#pragma once

#include <cstdint>

#include "vkcrypto/ecc.h"

namespace vkc::provider {

// The curve of an id, from the curve table by name; NULL for an id of no curve.
const psEccCurve_t *ecdsa_curve(uint32_t alg);
const psEccCurve_t *ecdh_curve(uint32_t alg);
const psEccCurve_t *keygen_curve(uint32_t alg);

// An EC key released (and wiped) at the end of the scope.
class Ecc_key {
public:
    explicit Ecc_key(const psEccCurve_t *curve);
    ~Ecc_key();
    Ecc_key(const Ecc_key &) = delete;
    Ecc_key &operator=(const Ecc_key &) = delete;

    // The public point (x, y), each coordinate at most the curve size; it must
    // lie on the curve. false otherwise.
    bool set_point(const uint8_t *x, uint32_t x_len, const uint8_t *y, uint32_t y_len);
    // The private scalar; its range is checked by the operation.
    bool set_scalar(const uint8_t *d, uint32_t d_len);

    psEccKey_t *get() { return key_; }

private:
    psEccKey_t *key_;
};

}  // namespace vkc::provider
