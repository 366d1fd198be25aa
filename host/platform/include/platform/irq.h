// Interrupt objects: a trigger raises it; a waiter takes every trigger since
// its last wake-up as one interrupt.
#pragma once

#include "platform/cap.h"
#include "platform/ipc.h"

namespace plat {

// Raises the interrupt. 0 or -22.
int irq_trigger(Cap irq);

// Waits for the interrupt. 0, -22, or ipc_failure(rcv_timeout).
int irq_wait(Cap irq, Timeout t = Timeout::never());

}  // namespace plat
