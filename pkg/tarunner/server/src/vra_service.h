// The handler threads of client requests: each serves a handler gate of its
// own, to which the gate sends one request block at a time.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/event.h"
#include "platform/server.h"

namespace VraMgmt {

struct Vra_handler_slot {
    plat::Cap gate = plat::invalid_cap;  // invalid until the thread has registered its handler
    std::atomic<uint32_t> busy{0};
    plat::Event start_lock;
};

class Vra_handler final : public plat::Server_object {
public:
    Vra_handler(Vra_handler_slot &slot, uint32_t context) : slot_(slot), context_(context) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    Vra_handler_slot &slot_;
    const uint32_t context_;
};

class Vra_service_manager {
public:
    // Starts `threads` handler threads serving requests in the context;
    // throws the platform's runtime error "creating server thread".
    Vra_service_manager(unsigned threads, uint32_t context);

    // The gate of a handler that is not busy, retried every 5 ms up to 1000
    // times; the invalid capability when none became free.
    plat::Cap get_cap();

private:
    std::vector<std::unique_ptr<Vra_handler_slot>> slots_;
};

}  // namespace VraMgmt
