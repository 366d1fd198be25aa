/*
 * Fills the dispatcher's two tables, which decide by command whether a worker or the dispatch
 * thread runs a handler.
 */
#include "queue_handlers.h"

#include "clientapi.h"
#include "config.h"
#include "core_service.h"
#include "driver.h"
#include "ree_request.h"
#include "tz_vfs_server.h"

namespace portico {

void register_queue_handlers(Nq_dispatcher &d)
{
    constexpr uint32_t answered = 1;
    d.add_async_handler({nq::driver_init, answered, driver_init});
    d.add_async_handler({nq::trigger, answered, handle_trigger_request});
    d.add_async_handler({nq::core_tee, answered, handle_core_tee_request});
    d.add_async_handler({nq::client_api, answered, handle_clientapi_request});
    d.add_async_handler({nq::driver_call, answered, driver_call});
    d.add_async_handler({nq::config, answered, handle_config_request});
    // Runs in the dispatch thread, so a service waiting for its reply does not depend on a free
    // worker.
    d.add_sync_handler({nq::ree_reply, 0, handle_ree_reply});
}

}  // namespace portico
