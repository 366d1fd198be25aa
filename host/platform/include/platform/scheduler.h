// The scheduler: placing a thread of this task on CPUs with a priority.
#pragma once

#include <cstdint>

#include "platform/cap.h"
#include "platform/msgtag.h"

namespace plat {

// Runs thread on the CPUs of cpu_map (from CPU cpu_offset, in steps of
// granularity) with priority and quantum. The host's own scheduler places
// every thread, so an accepted request changes nothing. Answers like an IPC:
// label 0, -22 when thread names no thread, or the error flag with
// ipc_err::not_existent when scheduler holds no scheduler.
Msgtag scheduler_run_thread(Cap scheduler, Cap thread, unsigned cpu_offset, unsigned granularity,
                            uint32_t cpu_map, uint32_t priority, uint32_t quantum);

}  // namespace plat
