/*
 * Uses a request's first word to choose between a status word for the main thread and a monitor
 * call. Status sends have no time limit during start-up, so this service takes no other request
 * until the send has ended.
 */
#include "tz_msg_server.h"

#include "gate_errors.h"
#include "smc_call.h"
#include "startup_status.h"
#include "vklog/log.h"

namespace portico {
namespace {

enum Opcode : uint32_t {
    op_status = 0x41,
    op_serving = 0x42,
    op_services_done = 0x43,
    op_core_tee_done = 0x44,
    op_monitor = 0x45,
};
constexpr uint32_t status_serving = 0;
constexpr uint32_t status_services_done = 0xaa55;
constexpr uint32_t status_core_tee_done = 0x55aa;

// A dropped or failed send is only logged; the client gets the same reply as after a successful
// one.
void report(uint32_t word)
{
    const auto r = send_startup_status(word);
    if (!r)
        vk_pf_log_msg(VK_LOG_WARN, "start-up is over, status 0x%x dropped\n", word);
    else if (*r != 0)
        vk_pf_log_err("failed to send message, err=%d\n", *r);
}

}  // namespace

int TZ_msg_server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.tag().words() == 0)
        return unsupported;
    switch (ios.get_u32()) {
    case op_status:
        report(ios.get_u32());
        break;
    case op_serving:
        report(status_serving);
        break;
    case op_services_done:
        report(status_services_done);
        break;
    case op_core_tee_done:
        report(status_core_tee_done);
        break;
    case op_monitor:
        switch (ios.get_u32()) {
        case 0:
            smc_call(smc_id::request_a, 0, 0);
            break;
        case 1:
            smc_call(smc_id::request_b, 0, 0);
            break;
        default:
            // Other values make no monitor call and return 0 without a reply word.
            return 0;
        }
        break;
    default:
        return unsupported;
    }
    ios.put_u32(0);
    return 0;
}

}  // namespace portico
