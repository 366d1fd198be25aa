// DSA domain parameters and keys built from byte strings for one call.
#pragma once

#include <cstdint>

#include "vkcrypto/dsa.h"

namespace vkc::provider {

// p, q and g, released at the end of the scope.
struct Dsa_domain {
    psDsaParams params{};
    Dsa_domain() = default;
    Dsa_domain(const Dsa_domain &) = delete;
    Dsa_domain &operator=(const Dsa_domain &) = delete;
    ~Dsa_domain();

    // false unless all three are given with non-zero lengths and read.
    bool load(const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len, const uint8_t *G,
              uint32_t G_len);
    // The byte length of q: the length of r and of s.
    uint32_t q_len() const;
};

// x and y, wiped and released at the end of the scope.
struct Dsa_key {
    psDsaKey key{};
    Dsa_key() = default;
    Dsa_key(const Dsa_key &) = delete;
    Dsa_key &operator=(const Dsa_key &) = delete;
    ~Dsa_key();
};

}  // namespace vkc::provider
