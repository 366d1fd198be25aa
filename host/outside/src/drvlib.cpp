/*
 * Sends driver requests to the "TZ_drv" service as plain words, opcode first, and returns the
 * outcome of the call.
 */
#include "outside/drvlib.h"

#include <initializer_list>

#include "platform/env.h"
#include "platform/ipc.h"

namespace {

constexpr uint32_t op_init = 1;
constexpr uint32_t op_call = 2;
constexpr int not_found = -2;

int ask(std::initializer_list<uint32_t> words)
{
    const plat::Cap service = plat::env().get_cap("TZ_drv");
    if (!service.is_valid())
        return not_found;
    // The words go straight into the message registers, so no other IPC may come between filling
    // them and the call.
    uint32_t *mr = plat::utcb().mr;
    unsigned n = 0;
    for (uint32_t w : words)
        mr[n++] = w;
    const plat::Msgtag t = plat::call(service, plat::Msgtag(0, n));
    return plat::ipc_result(t);
}

}  // namespace

extern "C" int vk_pf_drv_init(uint32_t drv_id, uint64_t pa, uint32_t size)
{
    // The 64-bit address travels low half first: 0x123456000 goes as 0x23456000, then 0x1.
    return ask({op_init, drv_id, static_cast<uint32_t>(pa), static_cast<uint32_t>(pa >> 32), size});
}

extern "C" int vk_pf_drv_call(uint32_t drv_id)
{
    return ask({op_call, drv_id});
}
