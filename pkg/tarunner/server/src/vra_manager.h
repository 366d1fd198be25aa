// "ta_manager": the loader's server through which TAs reach each other.
#pragma once

#include "platform/server.h"
#include "server_thread.h"

namespace VraMgmt {

class Vra_manager_server final : public plat::Server_object {
public:
    Vra_manager_server();
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    plat::Cap gate() const { return gate_; }

private:
    VraLoader::Server_thread thread_;
    plat::Cap gate_;
};

}  // namespace VraMgmt

namespace VraLoader {

// The manager, made with its thread and gate on first use (throws the
// platform's runtime error -12 when the gate cannot be made).
VraMgmt::Vra_manager_server &get_ta_manager();

}  // namespace VraLoader
