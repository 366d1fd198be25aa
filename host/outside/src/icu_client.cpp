/*
 * Creates an interrupt object and hands it to the "icu" service under a number. The capability is
 * returned whatever the service said, so the caller has to look at *answer as well.
 */
#include "outside/icu_client.h"

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/msg_stream.h"

namespace outside {

plat::Cap icu_bind_new_irq(uint32_t number, int *answer)
{
    const plat::Cap irq = plat::cap_alloc();
    plat::factory_create_irq(plat::env().factory(), irq);
    plat::Msg_stream ios;
    ios.put_u32(0);
    ios.put_u32(number);
    ios.put_cap(irq, plat::rights::all);
    const plat::Msgtag t = ios.call(plat::env().get_cap("icu"), 0);
    *answer = t.has_error() ? plat::ipc_failure(plat::ipc_error(t)) : t.label();
    return irq;
}

}  // namespace outside
