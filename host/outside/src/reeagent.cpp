/*
 * Passes a program's start-up status to "TZ_msg" as two words, an opcode and the status.
 */
#include "outside/reeagent.h"

#include "platform/env.h"
#include "platform/ipc.h"

namespace {

constexpr uint32_t kind_startup_status = 1;
constexpr uint32_t op_status = 0x41;  // "TZ_msg": pass the word on as a status

}  // namespace

int send_msg_2_reeagent(uint32_t kind, uint32_t status)
{
    // Tested before the gate is looked up, so a wrong kind gives -22 even where "TZ_msg" is
    // absent.
    if (kind != kind_startup_status)
        return -22;
    const plat::Cap msg = plat::env().get_cap("TZ_msg");
    if (!msg.is_valid())
        return -2;
    plat::utcb().mr[0] = op_status;
    plat::utcb().mr[1] = status;
    return plat::ipc_result(plat::call(msg, plat::Msgtag(0, 2)));
}
