// The secure monitor as the gate's tests see it: handlers by function id, a
// call count per id and switches that make calls fail. Installed as the
// process's kernel; it lives as long as the process, since threads that
// never end (ticks, services) keep calling it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/kernel.h"

namespace gate_test {

class Fake_monitor final : public plat::Kernel_services {
public:
    using Handler = std::function<void(const Smc_in &, Smc_out &)>;

    // The process's monitor, installed on first use.
    static Fake_monitor &instance();

    plat::Kernel_reply create_smc() override;
    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override;

    // Every id answers label 0 with zero results unless it has a handler.
    void on(uint32_t id, Handler h);
    // Makes calls of id answer this label (0 lets them through again).
    void fail(uint32_t id, int label);
    void fail_create(int label);
    uint64_t calls(uint32_t id) const;
    // The calls of id once there are at least n, or when the timeout ends.
    uint64_t wait_for_calls(uint32_t id, uint64_t n,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::optional<Smc_in> last(uint32_t id) const;

private:
    uint64_t count(uint32_t id) const;

    mutable std::mutex lock_;
    mutable std::condition_variable called_;
    std::map<uint32_t, Handler> handlers_;
    std::map<uint32_t, int> failing_;
    std::map<uint32_t, uint64_t> calls_;
    std::map<uint32_t, Smc_in> last_;
    std::atomic<int> create_label_{0};
};

}  // namespace gate_test
