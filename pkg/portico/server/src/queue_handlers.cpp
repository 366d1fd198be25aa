#include "queue_handlers.h"

#include "core_service.h"
#include "nq_dispatcher.h"
#include "ree_request.h"
#include "tz_vfs_server.h"

namespace portico {

void register_queue_handlers()
{
    Nq_dispatcher &d = Nq_dispatcher::instance();
    d.add_async_handler({nq::trigger, 1, handle_trigger_request});
    d.add_async_handler({nq::core_tee, 1, handle_core_tee_request});
    d.add_sync_handler({nq::ree_reply, 0, handle_ree_reply});
}

}  // namespace portico
