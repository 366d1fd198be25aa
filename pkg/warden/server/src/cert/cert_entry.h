// A certificate the security manager trusts for TA signatures, as the store
// keeps it and as a verification holds its copy of the one it found.
#pragma once

#include <cstdint>
#include <vector>

#include "tee_uuid.h"

enum Cert_kind : uint32_t {
    CERT_EMPTY = 0,
    CERT_PER_TA = 2,      // signs only the TA it is bound to
    CERT_CUSTOM_KEY = 3,  // signs any TA
    CERT_INSTALLED = 4,   // installed into one verification directly
    CERT_CA = 5,          // the CA or the cycle-time certificate; never signs a TA
};

inline constexpr uint32_t cert_hash_size = 32;

struct Cert_entry {
    uint32_t kind = CERT_EMPTY;
    uint32_t hash_len = 0;
    uint8_t hash[cert_hash_size] = {};  // SHA-256 of der
    std::vector<uint8_t> der;
    Tee_uuid bound_uuid{};  // the TA of a per-TA certificate
};

// Frees the DER copy and zeroes the entry.
void clear_cert_entry(Cert_entry *entry);
