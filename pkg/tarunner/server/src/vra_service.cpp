/*
 * Runs a fixed set of detached threads, each looping over a registry with one handler, and picks
 * an idle one for a caller. The constructor starts them one at a time and waits on start_lock
 * until the thread has stored its gate or failed. After that, dispatch() marks its slot busy while
 * it works, and get_cap() reads that mark.
 */
#include "vra_service.h"

#include <system_error>
#include <thread>

#include "client_request.h"
#include "platform/env.h"
#include "platform/runtime_error.h"
#include "tarunner/loader_gate_protocol.h"
#include "vklog/log.h"

namespace VraMgmt {
namespace {

constexpr int get_cap_attempts = 1000;
constexpr auto retry_interval = plat::Timeout::ms(5);

void run(Vra_handler_slot *slot, uint32_t context)
{
    plat::Registry registry(plat::this_thread_cap(), plat::env().factory());
    Vra_handler handler(*slot, context);
    plat::Cap gate = registry.register_obj(&handler);
    if (!gate.is_valid()) {
        vk_pf_log_err("failed to register VRA service handler\n\n");
        // Released on failure too, or the constructor would wait forever; get_cap() passes over
        // the slot because its gate stays invalid.
        slot->start_lock.release();
        return;
    }
    slot->gate = gate;
    slot->start_lock.release();
    registry.loop();
}

}  // namespace

int Vra_handler::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    slot_.busy.store(1);
    uint32_t op = ios.get_u32();
    uint64_t pa = ios.get_u64();
    uint32_t size = ios.get_u32();
    if (op != tarunner::gate_protocol::handle_request)
        vk_pf_log_err("Unknown opcode %u\n", op);
    else
        handle_client_request(pa, size, context_);
    // The reply is empty and 0 even for an unknown opcode.
    ios.reset_put();
    slot_.busy.store(0);
    return 0;
}

Vra_service_manager::Vra_service_manager(unsigned threads, uint32_t context)
{
    for (unsigned i = 0; i < threads; ++i) {
        // On the heap, since the thread keeps this address while slots_ grows.
        auto slot = std::make_unique<Vra_handler_slot>();
        try {
            std::thread(run, slot.get(), context).detach();
        } catch (const std::system_error &) {
            throw plat::Runtime_error(-12, "creating server thread");
        }
        slot->start_lock.take();
        slots_.push_back(std::move(slot));
    }
}

plat::Cap Vra_service_manager::get_cap()
{
    // 1000 rounds with 5 ms between them give up after about 5 seconds.
    for (int attempt = 0; attempt < get_cap_attempts; ++attempt) {
        for (const auto &s : slots_)
            if (s->gate.is_valid() && s->busy.load() == 0)
                return s->gate;
        vk_pf_log_msg(VK_LOG_WARN, "retry to get service cap.\n\n");
        plat::sleep(retry_interval);
    }
    vk_pf_log_err("failed to get service cap.\n\n");
    return plat::invalid_cap;
}

}  // namespace VraMgmt
