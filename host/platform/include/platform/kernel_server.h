// Serves a Kernel_services implementation on kernel channels: register it on
// a Registry and hand the gate to a task as its kernel channel.
#pragma once

#include "platform/kernel.h"
#include "platform/server.h"

namespace plat {

class Kernel_server : public Server_object {
public:
    explicit Kernel_server(Kernel_services &k) : k_(k) {}
    int dispatch(uintptr_t obj, Msg_stream &ios) override;

private:
    Kernel_services &k_;
};

}  // namespace plat
