/*
 * Plays the normal world against a real dispatcher. Entries written into a request part are
 * announced by an interrupt, whose handler notifies the dispatcher, and the answers are read back
 * from part 1. The rig keeps its own producer and consumer indexes, so post() must come before
 * interrupt() for the entries to be found.
 */
#include "dispatch_rig.h"

#include <thread>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/irq.h"

namespace gate_test {

Dispatch_rig::Dispatch_rig(size_t backlog)
    : dispatcher_(new portico::Nq_dispatcher),  // its thread never ends, so it is never freed
      pool_(backlog)
{
    for (unsigned p = 0; p < nq::part_count; ++p)
        memory_.set_count(p, nq::max_slot_count(part_size));
    irq_ = plat::cap_alloc();
    plat::factory_create_irq(plat::env().factory(), irq_);
    irq_handler_ = plat::irq_request(
        irq_, [](void *d) { static_cast<portico::Nq_dispatcher *>(d)->notify(); }, dispatcher_, 255, 0);
    pool_.start(4);
    dispatcher_->attach_pool(&pool_);
    dispatcher_->attach_queues(&requests_, &outgoing_, &replies_);
}

Dispatch_rig::~Dispatch_rig()
{
    plat::irq_release(irq_handler_);
    plat::cap_release(irq_);
    // The dispatcher outlives the rig, so it must drop its pointers to these members before they
    // are destroyed.
    dispatcher_->attach_queues(nullptr, nullptr, nullptr);
    dispatcher_->attach_pool(nullptr);
    // Taken only once the round in progress is over; the next sees nothing.
    dispatcher_->notify();
    pool_.stop();
}

void Dispatch_rig::post(unsigned part_no, const std::vector<nq::Nq_entry> &entries)
{
    uint64_t &producer = producer_[part_no];
    for (const auto &e : entries) {
        memory_.write_slot(part_no, producer, e);
        producer = (producer + 1) % nq::max_slot_count(part_size);
    }
    // Published after the slots are filled, so a reader that sees the new index finds complete
    // entries.
    memory_.set_producer(part_no, producer);
}

void Dispatch_rig::interrupt()
{
    plat::irq_trigger(irq_);
}

std::vector<nq::Nq_entry> Dispatch_rig::answers(size_t n, std::chrono::milliseconds timeout)
{
    const uint64_t count = nq::max_slot_count(part_size);
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::vector<nq::Nq_entry> got;
    for (;;) {
        // consumer_ persists between calls, so no entry is returned twice. All waiting entries are
        // taken, which can be more than n.
        for (uint64_t p = memory_.producer(1) % count; consumer_ != p; consumer_ = (consumer_ + 1) % count)
            got.push_back(memory_.read_slot(1, consumer_));
        if (got.size() >= n || std::chrono::steady_clock::now() > end)
            return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace gate_test
