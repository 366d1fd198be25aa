#include "outside/capmgr.h"

#include "platform/env.h"
#include "platform/msg_stream.h"

namespace {

constexpr uint32_t op_search = 1;
constexpr int not_found = -2;

uint32_t le32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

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
        ios.put_u32(le32(caller_id + i));
    for (unsigned i = 0; i < 16; i += 4)
        ios.put_u32(le32(uuid + i));
    ios.put_u32(kind);
    plat::set_rcv_cap(slot);
    const plat::Msgtag t = ios.call(service, 0);
    if (t.has_error())
        return plat::ipc_failure(plat::ipc_error(t));
    if (t.label() != 0)
        return t.label();
    return t.items() == 1 ? 0 : not_found;
}
