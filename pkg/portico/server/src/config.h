// The normal world's configuration command 0x47: sub-command 0x10 sets the
// secure side's log threshold, param0 the level 0..7, through the monitor.
#pragma once

#include "portico/nq_layout.h"

namespace portico {

using nq::Nq_entry;

inline constexpr uint64_t config_log_level = 0x10;
inline constexpr uint32_t log_level_max = 7;
// The lowest threshold the normal world may set on a fused device: below
// it, debug lines with addresses of the secure side would be printed.
inline constexpr uint32_t log_level_min_fused = 3;

void handle_config_request(Nq_entry *entry);

}  // namespace portico
