// The kernel side that a task reaches through its kernel channel: the secure
// monitor and the task operations whose authority is outside the task. The
// board implements Kernel_services and serves it (kernel_server.h); a process
// without a board installs an implementation in-process.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/utcb.h"

namespace plat {

// Outcome of a kernel request as its caller sees it: ipc_error != 0 means the
// IPC failed with that code; otherwise label is the reply label (0 = success).
struct Kernel_reply {
    int label = 0;
    unsigned ipc_error = 0;
};

class Kernel_services {
public:
    using Smc_in = std::array<uint32_t, 5>;   // MR0..MR4 as the caller wrote them
    using Smc_out = std::array<uint32_t, 9>;  // MR0..MR8 handed back on success
    static_assert(std::tuple_size_v<Smc_out> <= Utcb::mr_count, "the results land in the registers");

    virtual ~Kernel_services() = default;

    // Whether the factory may make a secure-monitor call object now.
    virtual Kernel_reply create_smc() { return {}; }
    // One secure-monitor call (MR2 function id, MR3/MR4 arguments).
    virtual Kernel_reply smc(const Smc_in &in, Smc_out &out) = 0;
    // Masked-log field transform: out receives a transform of in of the same length.
    virtual Kernel_reply log_transform(std::span<const uint8_t> in, std::span<uint8_t> out);
    // Hand-over of the log key.
    virtual Kernel_reply set_log_key(std::span<const uint8_t> key);
};

// Installs k as this process's kernel (nullptr restores the kernel channel of
// the start environment, or none). For tests and processes without a board.
void set_local_kernel(Kernel_services *k);

// The kernel this process talks to. Without an installed one and without a
// kernel channel every request fails with ipc_err::not_existent.
Kernel_services &kernel();

}  // namespace plat
