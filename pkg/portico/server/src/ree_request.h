// The gate's own requests to the normal world (time, file-service doorbell)
// and the handler of the normal world's replies to them.
#pragma once

#include <cstdint>

#include "nq_dispatcher.h"
#include "service_thread.h"

namespace portico {

// Which dispatcher a service posts through: the program's, or a test's.
using Dispatcher_source = Nq_dispatcher &(*)();

// Posts {0x44, sub_command, cookie, param0} into part 1 and waits, with no
// time limit, until the normal world's reply with that cookie arrived. 0, or
// -38 when the entry could not be posted (part 1 not set up or unusable).
int ask_normal_world(Service_thread &st, Nq_dispatcher &dispatcher, uint64_t sub_command, uint64_t param0);

// Handler of command 0x44 in part 2 (dispatch thread, never answered):
// sub-command 7 carries the time in param1 (seconds) and param2
// (microseconds), 8 ends a doorbell. Replies whose cookie is not the one
// awaited are dropped.
void handle_ree_reply(Nq_entry *entry);

}  // namespace portico
