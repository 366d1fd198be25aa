/*
 * Asks the service behind the "VSD" capability to open a program by package and name, with the
 * answered capability received in the caller's slot.
 */
#include "outside/verified_ta.h"

#include <cstring>

#include "platform/env.h"
#include "platform/msg_stream.h"
#include "platform/protocols.h"

int open_verified_ta(const char *package, const char *name, plat::Cap slot)
{
    plat::Cap vsd = plat::env().get_cap("VSD");
    if (!package || !name || !vsd.is_valid())
        return -1;
    plat::Msg_stream ios;
    ios.put_u32(0);
    ios.put_string(package, static_cast<uint32_t>(std::strlen(package)));
    ios.put_string(name, static_cast<uint32_t>(std::strlen(name)));
    plat::set_rcv_cap(slot);
    // Bounded: a security manager that never answers must not hold up the
    // caller for good.
    constexpr auto bound = plat::Timeout::ms(30000);
    plat::Msgtag t = ios.call(vsd, plat::namespace_protocol, {bound, bound});
    // A zero label is not enough: the answer must also have delivered a capability into slot.
    return !t.has_error() && t.label() == 0 && ios.item_cap(0) == slot ? 0 : -1;
}
