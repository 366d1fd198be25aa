// The secure monitor: a table of handlers by function id, each with a fault
// hook for tests and a record of its calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/kernel.h"

namespace board {

class Monitor {
public:
    using Smc_in = plat::Kernel_services::Smc_in;
    using Smc_out = plat::Kernel_services::Smc_out;
    static constexpr unsigned id_register = 2;

    // State the monitor keeps per calling task.
    struct Caller {
        unsigned rot_chunk = 0;  // next chunk of the root-of-trust sequence
    };
    using Handler = std::function<plat::Kernel_reply(const Smc_in &, Smc_out &, Caller &)>;
    // Returns the answer to give instead of the handler's, or nothing to let the
    // call through.
    using Fault = std::function<std::optional<plat::Kernel_reply>(const Smc_in &)>;

    // Adds the handler of a function id; every id is added before the first call.
    void add(uint32_t id, Handler h);

    // One call: MR2 is the function id. Unknown ids answer -38.
    plat::Kernel_reply call(const Smc_in &in, Smc_out &out, Caller &caller);

    // Whether the factory may make a call object now.
    plat::Kernel_reply create() const;

    // Test hooks.
    void set_fault(uint32_t id, Fault f);  // an empty function clears it
    void set_create_fault(std::optional<plat::Kernel_reply> answer);
    uint64_t calls(uint32_t id) const;
    std::optional<Smc_in> last_call(uint32_t id) const;

private:
    struct Entry {
        Handler handler;
        std::atomic<uint64_t> count{0};
        mutable std::mutex lock;  // guards fault and last
        Fault fault;
        std::optional<Smc_in> last;
    };
    Entry *find(uint32_t id) const;

    std::map<uint32_t, std::unique_ptr<Entry>> entries_;
    mutable std::mutex create_lock_;
    std::optional<plat::Kernel_reply> create_fault_;
};

}  // namespace board
