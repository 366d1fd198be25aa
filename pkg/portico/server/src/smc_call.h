// Secure-monitor calls through the program's call object.
#pragma once

#include <cstdint>

#include "portico/smc_ids.h"

namespace portico {

// One monitor call with function id and two arguments. 0 on success, with
// the monitor's result words left in the calling thread's message registers;
// -1 when the call object could not be made; -2 when the call failed, and
// then the registers hold nothing to read.
int smc_call(uint32_t id, uint32_t a1, uint32_t a2);

}  // namespace portico
