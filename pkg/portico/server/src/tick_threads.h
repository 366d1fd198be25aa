// The two monitor ticks.
#pragma once

namespace portico {

// Thread bodies; they never return.
void *tick_thread_500ms(void *);
void *tick_thread_1ms(void *);

// Starts the 500 ms tick, then the 1 ms tick, and hands the 1 ms thread to
// the scheduler (its answer is not looked at). Raises the platform's runtime
// error "creating server thread" when a thread cannot be made.
void start_tick_threads();

}  // namespace portico
