/*
 * Runs the name space on a detached thread and passes the outcome of its registration back through
 * a promise, on which the starter blocks.
 */
#include "server/verify_server.h"

#include <future>
#include <system_error>
#include <thread>

#include "handle/verify_namespace.h"
#include "handle/vsd_protocol.h"
#include "platform/server.h"
#include "vklog/log.h"

namespace {

void serve(std::promise<bool> registered)
{
    // Both objects live on this thread's stack, so they last as long as loop() runs.
    plat::Registry registry;
    Verify_namespace name_space;
    if (!registry.register_obj(&name_space, vsd::cap_name).is_valid()) {
        vk_pf_log_err("failed to register verify namespace\n\n");
        registered.set_value(false);
        return;
    }
    // This must come before loop(), or the starter would go on waiting.
    registered.set_value(true);
    registry.loop();
}

}  // namespace

bool start_verify_server()
{
    std::promise<bool> registered;
    std::future<bool> result = registered.get_future();
    try {
        std::thread(serve, std::move(registered)).detach();
    } catch (const std::system_error &) {
        vk_pf_log_err("cannot create the server thread\n\n");
        return false;
    }
    return result.get();
}
