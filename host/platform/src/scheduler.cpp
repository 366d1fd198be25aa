/*
 * Checks that the capabilities name a scheduler and a thread, then reports success; the remaining
 * arguments are unnamed and have no effect on the result.
 */
#include "platform/scheduler.h"

#include "cap_table.h"
#include "gate.h"
#include "platform/ipc.h"
#include "platform/utcb.h"

namespace plat {

using namespace detail;

Msgtag scheduler_run_thread(Cap scheduler, Cap thread, unsigned, unsigned, uint32_t, uint32_t, uint32_t)
{
    auto s = Cap_table::get().lookup(scheduler);
    if (!s || s->kind() != Kind::scheduler)
        return ipc_fail(ipc_err::not_existent, utcb().error);
    if (!Cap_table::get().lookup_as<Thread_object>(thread))
        return Msgtag(-22, 0);
    return Msgtag(0, 0);
}

}  // namespace plat
