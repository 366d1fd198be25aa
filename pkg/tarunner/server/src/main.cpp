// tarunner: the TA loader and manager. It starts its handler threads,
// reports to the start script that it serves, makes the one context of the
// normal world's clients and serves the loader gate "tee_server_s".
#include <cstdio>
#include <memory>

#include "loader_gate.h"
#include "outside/reeagent.h"
#include "platform/env.h"
#include "platform/runtime_error.h"
#include "server_thread.h"
#include "tee_session.h"
#include "vklog/log.h"
#include "vra_service.h"

namespace {

constexpr unsigned handler_threads = 4;

void need_loader_aux()
{
    if (!plat::env().aux(plat::aux_type_loader))
        throw plat::Runtime_error(-2, "l4re_aux not found");
}

std::unique_ptr<VraMgmt::Vra_service_manager> start_handlers(uint32_t context)
{
    return std::make_unique<VraMgmt::Vra_service_manager>(handler_threads, context);
}

int serve(uint32_t context)
{
    auto handlers = start_handlers(context);
    send_msg_2_reeagent(1, 0);
    VraMgmt::Vra_loader_server loader_gate(handlers.get());
    plat::Registry registry;
    if (!registry.register_obj(&loader_gate, "tee_server_s").is_valid()) {
        vk_pf_log_err("Cannot register vra loader server object\n\n");
        return -1;
    }
    registry.loop();
}

}  // namespace

int main()
{
    try {
        need_loader_aux();
        VraLoader::ta_parent_server();
        uint32_t context = 0;
        VraMgmt::TEE_InitializeContext(&context);
        return serve(context);
    } catch (const plat::Runtime_error &e) {
        vk_pf_log_err("L4 Runtime error:\n\n");
        std::fprintf(stderr, "%s\n", e.printed().c_str());
        return -1;
    }
}
