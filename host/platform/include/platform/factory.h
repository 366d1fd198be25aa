// Kernel objects made by a factory into an allocated slot. Each request
// answers like an IPC: an error flag (see ipc_error) or the reply label, 0 on
// success.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cap.h"
#include "platform/msgtag.h"

namespace plat {

// Object-type words of the create request.
namespace object_type {
inline constexpr int gate = 0;
inline constexpr int irq = -1;
inline constexpr int thread = -2;
inline constexpr int smc = -16;
}  // namespace object_type

// What a factory may make: bits of Factory_limits::makes. A request for a
// kind it may not make answers err::perm.
namespace factory_makes {
inline constexpr uint32_t gate = 1u << 0;
inline constexpr uint32_t irq = 1u << 1;
inline constexpr uint32_t smc = 1u << 2;
inline constexpr uint32_t task = 1u << 3;
inline constexpr uint32_t thread = 1u << 4;
inline constexpr uint32_t factory = 1u << 5;
inline constexpr uint32_t all = (1u << 6) - 1;
}  // namespace factory_makes

// Most function ids a factory's secure-monitor call objects can be limited to.
inline constexpr unsigned max_smc_functions = 16;

struct Factory_limits {
    uint32_t makes = factory_makes::all;
    // The only function ids (MR2) that the secure-monitor call objects it
    // makes may call, at most max_smc_functions; empty: any. Another id
    // answers err::perm without reaching the monitor.
    std::vector<uint32_t> smc_functions;
};

// A factory that makes only what limits allow and what `factory` itself may
// make (its function ids narrowed to those `factory` allows), into slot. A
// factory handed to a new task as its start record's factory is that task's
// own with the same limits, and what it makes lives in that task. err::perm
// when `factory` may not make factories, err::invalid for too many ids.
Msgtag factory_create_factory(Cap factory, Cap slot, const Factory_limits &limits);

// An IPC gate served by this task; bound to `thread` with `label` unless
// thread is the invalid capability.
Msgtag factory_create_gate(Cap factory, Cap slot, Cap thread = invalid_cap, uintptr_t label = 0);

// An interrupt object (raised by a trigger, see irq.h).
Msgtag factory_create_irq(Cap factory, Cap slot);

// A secure-monitor call object: a call on it with protocol label -11 reads
// MR0..MR4 of the calling thread whatever the word count (MR2 function id,
// MR3/MR4 arguments) and returns the monitor's result words in MR0..MR8.
Msgtag factory_create_smc(Cap factory, Cap slot);

// A task that runs nothing yet, and the first thread of such a task (see
// task_map and task_start in task.h).
Msgtag factory_create_task(Cap factory, Cap slot);
Msgtag factory_create_thread(Cap factory, Cap slot);

// Binds (or rebinds) a gate this task may serve to a thread of this task;
// messages on it reach that thread's wait with `label`.
Msgtag gate_bind_thread(Cap gate, Cap thread, uintptr_t label);

}  // namespace plat
