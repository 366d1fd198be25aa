/*
 * Records each call that reaches the installed kernel object and then picks its answer: a non-zero
 * label set for the id comes before a handler, and with neither the reply is label 0. One mutex
 * guards the tables of handlers, failures, counts and last inputs, while the creation label is an
 * atomic read without it.
 */
#include "fake_monitor.h"

namespace gate_test {

Fake_monitor &Fake_monitor::instance()
{
    static auto *m = [] {
        auto *monitor = new Fake_monitor;
        plat::set_local_kernel(monitor);
        return monitor;
    }();
    return *m;
}

plat::Kernel_reply Fake_monitor::create_smc()
{
    return {create_label_.load(), 0};
}

plat::Kernel_reply Fake_monitor::smc(const Smc_in &in, Smc_out &out)
{
    const uint32_t id = in[2];
    Handler h;
    {
        std::lock_guard g(lock_);
        ++calls_[id];
        // Recorded before the failure check, so calls made to fail are counted too.
        last_[id] = in;
        // Wakes waiters before the handler has run: a count reached does not mean the handler has
        // finished.
        called_.notify_all();
        if (auto f = failing_.find(id); f != failing_.end() && f->second != 0)
            return {f->second, 0};
        if (auto it = handlers_.find(id); it != handlers_.end())
            h = it->second;
    }
    // Runs a copy outside lock_, so a handler may itself use on() or calls() without deadlock.
    if (h)
        h(in, out);
    return {};
}

void Fake_monitor::on(uint32_t id, Handler h)
{
    std::lock_guard g(lock_);
    handlers_[id] = std::move(h);
}

void Fake_monitor::fail(uint32_t id, int label)
{
    std::lock_guard g(lock_);
    failing_[id] = label;
}

void Fake_monitor::fail_create(int label)
{
    create_label_ = label;
}

// Called with lock_ held.
uint64_t Fake_monitor::count(uint32_t id) const
{
    auto it = calls_.find(id);
    return it == calls_.end() ? 0 : it->second;
}

uint64_t Fake_monitor::calls(uint32_t id) const
{
    std::lock_guard g(lock_);
    return count(id);
}

uint64_t Fake_monitor::wait_for_calls(uint32_t id, uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock g(lock_);
    called_.wait_for(g, timeout, [&] { return count(id) >= n; });
    return count(id);
}

std::optional<Fake_monitor::Smc_in> Fake_monitor::last(uint32_t id) const
{
    std::lock_guard g(lock_);
    auto it = last_.find(id);
    if (it == last_.end())
        return std::nullopt;
    return it->second;
}

}  // namespace gate_test
