// The queue interrupt: an interrupt object bound to its number at "icu", and
// the interrupt library's thread that runs the handler for it.
#pragma once

#include <cstdint>

#include "platform/irq.h"

namespace portico {

// Null on failure, with an error line. flags are the interrupt library's.
plat::Irq_handle *register_irq(int number, void (*handler)(void *), void *arg, uint32_t flags);

// Releases a handle made by register_irq.
void release_irq(plat::Irq_handle *handle);

}  // namespace portico
