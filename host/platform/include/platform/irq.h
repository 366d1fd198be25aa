// Interrupt objects: a trigger raises it; a waiter takes every trigger since
// its last wake-up as one interrupt. The interrupt library runs a handler on
// a thread of its own after each wake-up.
#pragma once

#include "platform/cap.h"
#include "platform/ipc.h"

namespace plat {

// Raises the interrupt. 0 or -22.
int irq_trigger(Cap irq);

// Waits for the interrupt. 0, -22, or ipc_failure(rcv_timeout).
int irq_wait(Cap irq, Timeout t = Timeout::never());

struct Irq_handle;

// Starts a thread that waits for the interrupt in irq, with no time limit,
// and calls handler(arg) after each wake-up. The thread keeps the interrupt
// object even when the slot is emptied. Priority and flags have no effect on
// the host. Null when irq holds no interrupt object, handler is null or the
// thread cannot be made.
Irq_handle *irq_request(Cap irq, void (*handler)(void *), void *arg, int priority, unsigned flags);

// Stops the thread of a handle made by irq_request and frees the handle: a
// handler that is running finishes first (a handler may release its own
// handle; its thread then ends when it returns). 0, or -22 for null.
int irq_release(Irq_handle *handle);

}  // namespace plat
