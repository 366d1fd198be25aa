// "TZ_vfs": the file-service memory's address, and the doorbell that makes
// the normal world run the command waiting in it.
#pragma once

#include "platform/server.h"
#include "ree_request.h"

namespace portico {

class TZ_vfs_server : public plat::Server_object {
public:
    explicit TZ_vfs_server(Service_thread &st, Dispatcher_source dispatcher = &Nq_dispatcher::instance)
        : st_(st), dispatcher_(dispatcher)
    {}
    // {1}: label 19 until the memory is known, then {u64 address, u32 size,
    // 0}. {2}: {0} once the normal world ran the command.
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    Service_thread &st_;
    const Dispatcher_source dispatcher_;
};

// Handler of command 0x41 (worker, answered): sub-command 8 hands over the
// file-service memory, param0 its address and param1 its size.
void handle_trigger_request(Nq_entry *entry);

}  // namespace portico
