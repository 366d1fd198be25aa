#include "tick_threads.h"

#include "detached_thread.h"
#include "platform/env.h"
#include "platform/event.h"
#include "platform/ipc.h"
#include "platform/scheduler.h"
#include "smc_call.h"

namespace portico {
namespace {

// The 1 ms tick's place on the CPUs: from CPU 0 in steps of 255, map 1,
// priority word -100, quantum 0.
constexpr unsigned cpu_offset = 0;
constexpr unsigned cpu_granularity = 255;
constexpr uint32_t cpu_map = 1;
constexpr uint32_t tick_priority = 0xffffff9c;
constexpr uint32_t tick_quantum = 0;

// A failed tick is logged by smc_call; the ticks go on.
[[noreturn]] void tick_forever(plat::Timeout period)
{
    for (;;) {
        plat::sleep(period);
        smc_call(smc_id::tick, 0, 0);
    }
}

}  // namespace

void *tick_thread_500ms(void *)
{
    tick_forever(plat::Timeout::ms(500));
}

void *tick_thread_1ms(void *)
{
    tick_forever(plat::Timeout::ms(1));
}

void start_tick_threads()
{
    start_detached([] { tick_thread_500ms(nullptr); });
    // The thread names its own capability before it starts ticking.
    plat::Cap fast = plat::invalid_cap;
    plat::Event named;
    start_detached([&fast, &named] {
        fast = plat::this_thread_cap();
        named.release();
        tick_thread_1ms(nullptr);
    });
    named.take();
    plat::scheduler_run_thread(plat::env().scheduler(), fast, cpu_offset, cpu_granularity, cpu_map,
                               tick_priority, tick_quantum);
}

}  // namespace portico
