// The switches of the verification pipeline. Two of them follow the
// platform word that the kernel publishes: bit 0x4000 marks an unfused
// device, bits 0x40 and 0x80 turn the anti-rollback counter check on.
#pragma once

#include <cstdint>

#include "tee_uuid.h"

namespace platform_word {
inline constexpr uint32_t efuse_disabled = 0x4000;
inline constexpr uint32_t counter_check = 0x40 | 0x80;
}  // namespace platform_word

class Verify_strategy {
public:
    // Every TA is verified.
    bool is_verify_enabled(const Tee_uuid &, const char *) const { return true; }
    bool is_blacklist_enabled() const { return false; }
    bool is_whitelist_enabled() const { return false; }
    bool is_ca_verify_enabled() const { return true; }
    bool is_cycle_time_cert_allowed() const { return false; }
    bool is_efuse_disabled() const;
    bool is_counter_check_enabled() const;
};

// The strategy, made on first use.
Verify_strategy *get_verify_strategy();
