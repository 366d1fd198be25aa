/*
 * Routes a call to the handler registered under the id in its id register, after counting and
 * recording it. A fault set for that id runs first and may answer in the handler's place. Neither
 * add nor find takes a lock, so every add must be finished before other threads call in; an
 * entry's own lock guards its fault and last input.
 */
#include "board/monitor.h"

#include "platform/error_codes.h"

namespace board {

void Monitor::add(uint32_t id, Handler h)
{
    auto e = std::make_unique<Entry>();
    e->handler = std::move(h);
    entries_[id] = std::move(e);
}

Monitor::Entry *Monitor::find(uint32_t id) const
{
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.get();
}

plat::Kernel_reply Monitor::call(const Smc_in &in, Smc_out &out, Caller &caller)
{
    auto *e = find(in[id_register]);
    if (!e)
        return {plat::err::unsupported, 0};
    e->count.fetch_add(1, std::memory_order_relaxed);
    Fault fault;
    {
        // The fault is copied here and run after the lock is released, so set_fault and last_call
        // never wait for a running fault or handler.
        std::lock_guard g(e->lock);
        e->last = in;
        fault = e->fault;
    }
    // A fault that returns nothing lets the call go on to the handler.
    if (fault)
        if (auto answer = fault(in))
            return *answer;
    return e->handler(in, out, caller);
}

plat::Kernel_reply Monitor::create() const
{
    std::lock_guard g(create_lock_);
    return create_fault_.value_or(plat::Kernel_reply{});
}

void Monitor::set_fault(uint32_t id, Fault f)
{
    auto *e = find(id);
    if (!e)
        return;
    std::lock_guard g(e->lock);
    e->fault = std::move(f);
}

void Monitor::set_create_fault(std::optional<plat::Kernel_reply> answer)
{
    std::lock_guard g(create_lock_);
    create_fault_ = answer;
}

uint64_t Monitor::calls(uint32_t id) const
{
    const Entry *e = find(id);
    return e ? e->count.load(std::memory_order_relaxed) : 0;
}

std::optional<Monitor::Smc_in> Monitor::last_call(uint32_t id) const
{
    const Entry *e = find(id);
    if (!e)
        return std::nullopt;
    std::lock_guard g(e->lock);
    return e->last;
}

}  // namespace board
