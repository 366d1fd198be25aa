/*
 * Asks the "TZ_capmgr" service for the gate that matches a caller id, a 16-byte UUID and a kind,
 * and receives it in the slot the caller supplies.
 */
#include "outside/capmgr.h"

#include "platform/env.h"
#include "platform/msg_stream.h"
#include "vkbytes/byte_order.h"

namespace {

constexpr uint32_t op_search = 1;
constexpr int not_found = -2;

}  // namespace

extern "C" int rlox_capmgr_search(const uint8_t *caller_id, const uint8_t *uuid, uint32_t kind,
                                  plat::Cap slot)
{
    const plat::Cap service = plat::env().get_cap("TZ_capmgr");
    if (!service.is_valid())
        return not_found;
    plat::Msg_stream ios;
    ios.put_u32(op_search);
    for (unsigned i = 0; i < 16; i += 4)
        ios.put_u32(vkbytes::load_le32(caller_id + i));
    for (unsigned i = 0; i < 16; i += 4)
        ios.put_u32(vkbytes::load_le32(uuid + i));
    ios.put_u32(kind);
    // Set before the call, because the capability arrives with the reply itself.
    plat::set_rcv_cap(slot);
    const plat::Msgtag t = ios.call(service, 0);
    if (plat::ipc_failed(t))
        return plat::ipc_result(t);
    // An answer without an error but also without a capability counts as not found.
    return t.items() == 1 ? 0 : not_found;
}
