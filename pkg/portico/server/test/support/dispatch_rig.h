// A gate's dispatcher over test queue memory that the test writes and reads
// as the normal world: its own dispatcher, pool and descriptors, and an
// interrupt object whose thread notifies the dispatcher.
#pragma once

#include <chrono>
#include <vector>

#include "nq_dispatcher.h"
#include "platform/irq.h"
#include "ring_memory.h"

namespace gate_test {

class Dispatch_rig {
public:
    static constexpr uint32_t part_size = 64 + 16 * 64;

    // backlog: the most jobs that wait for a worker.
    explicit Dispatch_rig(size_t backlog = portico::Worker_pool::default_backlog);
    // Detaches everything from the dispatcher and waits until it is idle.
    ~Dispatch_rig();

    portico::Nq_dispatcher &dispatcher() { return *dispatcher_; }
    Ring_memory &memory() { return memory_; }
    portico::Worker_pool &pool() { return pool_; }

    // Writes entries into part 0 (or 2) at the normal world's producer index.
    void post(unsigned part_no, const std::vector<nq::Nq_entry> &entries);
    // Raises the queue interrupt.
    void interrupt();
    // Entries the gate posted into part 1 since the last call; waits until
    // there are at least n (none on timeout).
    std::vector<nq::Nq_entry> answers(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    Ring_memory memory_{part_size};
    portico::Nq_dispatcher *dispatcher_;
    portico::Worker_pool pool_;
    portico::Nq_queue requests_{nq::requests, memory_.part(0), part_size};
    portico::Nq_queue outgoing_{nq::outgoing, memory_.part(1), part_size};
    portico::Nq_queue replies_{nq::replies, memory_.part(2), part_size};
    plat::Cap irq_;
    plat::Irq_handle *irq_handler_ = nullptr;
    uint64_t producer_[nq::part_count] = {};
    uint64_t consumer_ = 0;
};

}  // namespace gate_test
