/*
 * Raises and awaits interrupts by writing and reading the event counter behind an irq object.
 */
#include "platform/irq.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "cap_table.h"
#include "deadline.h"
#include "objects.h"

namespace plat {

using namespace detail;

int irq_trigger(Cap irq)
{
    auto o = Cap_table::get().lookup_as<Irq_object>(irq);
    if (!o)
        return -22;
    eventfd_t one = 1;
    return ::write(o->fd(), &one, sizeof one) == sizeof one ? 0 : -22;
}

int irq_wait(Cap irq, Timeout t)
{
    auto o = Cap_table::get().lookup_as<Irq_object>(irq);
    if (!o)
        return -22;
    Deadline d(t);
    for (;;) {
        eventfd_t n;
        // Reading first takes a pending interrupt without waiting. After a wake-up the read is
        // tried again, since another waiter may have been faster.
        if (::read(o->fd(), &n, sizeof n) == sizeof n)
            return 0;
        if (!wait_readable(o->fd(), d))
            return ipc_failure(ipc_err::rcv_timeout);
    }
}

}  // namespace plat
