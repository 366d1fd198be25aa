// "TZ_reetime": the normal world's time. The normal world sets that clock,
// so nothing security-relevant may depend on it.
#pragma once

#include "platform/server.h"
#include "ree_request.h"

namespace portico {

class TZ_reetime_server : public plat::Server_object {
public:
    explicit TZ_reetime_server(Service_thread &st, Dispatcher_source dispatcher = &Nq_dispatcher::instance)
        : st_(st), dispatcher_(dispatcher)
    {}
    // {u32 mode} (a missing word reads 0): {u32 seconds, u32 microseconds}.
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    Service_thread &st_;
    const Dispatcher_source dispatcher_;
};

}  // namespace portico
