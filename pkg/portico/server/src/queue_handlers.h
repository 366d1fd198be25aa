// The gate's queue command handlers, registered in the dispatcher's order.
#pragma once

namespace portico {

// Asynchronous 0x40, 0x41, 0x42, 0x43, 0x45, 0x47 (answered), then
// synchronous 0x44. The first registration makes the dispatcher.
void register_queue_handlers();

}  // namespace portico
