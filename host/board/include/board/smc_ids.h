// The device answers the secure-monitor function ids of the secure side.
#pragma once

#include "portico/smc_ids.h"

namespace board {

namespace smc = portico::smc_id;

}  // namespace board
