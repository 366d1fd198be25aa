// Secure-monitor function ids the device answers: the gate's, and those of
// the crypto library's entropy source and the storage server.
#pragma once

#include <cstdint>

#include "portico/smc_ids.h"

namespace board::smc {

using namespace portico::smc_id;

inline constexpr uint32_t random_word = 0xb2000032;
inline constexpr uint32_t root_of_trust = 0x82000020;
inline constexpr uint32_t rpmb_mode = 0xb200000f;

}  // namespace board::smc
