// Pacing the platform start script through the two start-up phases: each
// go-on message on "ned_goon_signal" starts the next program, each status
// word on the main thread tells how it went.
#pragma once

#include <cstdint>

#include "portico/nq_layout.h"

namespace portico {

using nq::Nq_entry;

// Phases: 1 core services, 0 core TEE (opened by command 0x42).
inline constexpr int core_service_phase = 1;
inline constexpr int core_tee_phase = 0;

// Start-up status words.
inline constexpr uint32_t status_next = 0;
inline constexpr uint32_t status_services_done = 0xaa55;
inline constexpr uint32_t status_core_tee_done = 0x55aa;

// Runs one phase on the main thread, the only receiver of status words.
// 0 when it finished; -1 without "ned_goon_signal" or (phase 1) on a failure
// status; -2 (phase 1) when a send or a wait failed. Phase 0 first waits for
// command 0x42, and retries failed sends (backing off) and waits until
// 0x55aa arrives.
int start_core_service(int mode);

// Command 0x42: opens the core-TEE phase and returns once it has finished;
// once it has, every later 0x42 returns at once.
void handle_core_tee_request(Nq_entry *entry);

}  // namespace portico
