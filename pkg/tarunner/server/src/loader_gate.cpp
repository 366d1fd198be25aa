/*
 * Serves the normal world's gate: a message holds an opcode, an address and a size, and either
 * registers the shared pool or is answered with a handler's gate.
 */
#include "loader_gate.h"

#include "shm_pool.h"
#include "tarunner/loader_gate_protocol.h"
#include "vklog/log.h"

namespace VraMgmt {

namespace ops = tarunner::gate_protocol;

int Vra_loader_server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    uint32_t op = ios.get_u32();
    uint64_t pa = ios.get_u64();
    uint32_t size = ios.get_u32();
    ios.reset_put();
    if (op == ops::register_shm_pool) {
        register_shm_pool(pa, size);
    } else if (op == ops::get_handler) {
        // Without handlers the answer carries no capability, yet the call still returns 0.
        if (!handlers_) {
            vk_pf_log_err("no Vra_service_manager %u\n", op);
            return 0;
        }
        // Without the delete right: the gate must not be able to revoke it.
        ios.put_cap(handlers_->get_cap(), plat::rights::rws);
    } else {
        vk_pf_log_err("Unknown opcode %u\n", op);
    }
    return 0;
}

}  // namespace VraMgmt
