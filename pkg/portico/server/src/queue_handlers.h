// The gate's queue command handlers, registered in the dispatcher's order.
#pragma once

#include "nq_dispatcher.h"

namespace portico {

// Asynchronous 0x40, 0x41, 0x42, 0x43, 0x45, 0x47 (answered), then
// synchronous 0x44. The first registration with the program's dispatcher
// makes it.
void register_queue_handlers(Nq_dispatcher &d = Nq_dispatcher::instance());

}  // namespace portico
