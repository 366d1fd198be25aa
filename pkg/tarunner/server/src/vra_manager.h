// "ta_manager": how TAs reach each other. A TA opens a bridge to another TA
// (loading it when needed) and gets the bridge's channel to it, drops its
// bridges again, finds a loaded driver TA by its driver id and gets a loaded
// TA's "ta_service" gate. Each TA has a gate of its own to the manager, so
// the manager knows which TA asks: the source of a bridge is the TA that
// asks for it, and only that TA may destroy it.
#pragma once

#include <memory>

#include "platform/server.h"
#include "server_thread.h"

namespace VraLoader {
class App_task;
}

namespace VraMgmt {

class Manager_gate;

class Vra_manager_server {
public:
    // Serves one request of the TA of the task object with this serial.
    int dispatch(uint64_t caller, plat::Msg_stream &ios);
    // The gate of a TA to the manager (throws the platform's runtime error
    // -12 when it cannot be made).
    std::unique_ptr<Manager_gate> gate_for(VraLoader::App_task &task);

private:
    friend class Manager_gate;
    VraLoader::Server_thread thread_;
};

// It may go while a request of its TA is served (that request can wait for
// the TA it came from): its dispatch uses nothing of it once begun.
class Manager_gate final : public plat::Server_object {
public:
    Manager_gate(Vra_manager_server &m, uint64_t caller);
    ~Manager_gate() override;
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    plat::Cap gate() const { return gate_; }

private:
    Vra_manager_server &manager_;
    const uint64_t caller_;
    plat::Cap gate_;
};

}  // namespace VraMgmt

namespace VraLoader {

// The manager, made with its thread on first use.
VraMgmt::Vra_manager_server &get_ta_manager();

}  // namespace VraLoader
