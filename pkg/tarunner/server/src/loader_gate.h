// "tee_server_s": the loader gate. The normal world's gate registers the
// shared pool here and gets a free handler gate for each client request.
#pragma once

#include "platform/server.h"
#include "vra_service.h"

namespace VraMgmt {

class Vra_loader_server final : public plat::Server_object {
public:
    explicit Vra_loader_server(Vra_service_manager *handlers) : handlers_(handlers) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    Vra_service_manager *handlers_;
};

}  // namespace VraMgmt
