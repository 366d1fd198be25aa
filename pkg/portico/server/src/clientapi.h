// The normal world's client-API command 0x43. Sub-command 0 hands one
// request block to a handler gate of the TA loader, 1 goes to the optional GP
// TEE server, 2 registers the shared pool with the loader (and the GP TEE
// server). The gate never maps the pool: the outcome of a client request is
// what the loader writes into the block, so the normal world presets the
// block's result to an error before it posts the request.
#pragma once

#include <mutex>

#include "portico/nq_layout.h"

namespace portico {

using nq::Nq_entry;

// Sub-commands of command 0x43.
inline constexpr uint64_t client_request = 0;
inline constexpr uint64_t client_gptee = 1;
inline constexpr uint64_t client_register_pool = 2;

class Clientapi_handler {
public:
    // Command 0x43: param0 the address, param1 (low 32 bits) the size.
    void handle(const Nq_entry &entry);

    // Whether the GP TEE server is used: the monitor's feature flags, asked
    // once, whichever thread asks first.
    bool gptee_enabled();

private:
    std::once_flag gptee_queried_;
    bool gptee_enabled_ = false;
};

// The program's handler of command 0x43, and its feature query.
void handle_clientapi_request(Nq_entry *entry);
bool query_gptee_enabled();

}  // namespace portico
