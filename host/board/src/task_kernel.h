// The kernel side of one task's kernel channel: the monitor (with the task's
// own monitor state) and the log-key operations.
#pragma once

#include "board/log_mask.h"
#include "board/monitor.h"
#include "platform/kernel.h"

namespace board {

class Task_kernel final : public plat::Kernel_services {
public:
    Task_kernel(Monitor &m, Log_mask &mask) : monitor_(m), mask_(mask) {}
    plat::Kernel_reply create_smc() override { return monitor_.create(); }
    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        return monitor_.call(in, out, caller_);
    }
    plat::Kernel_reply log_transform(std::span<const uint8_t> in, std::span<uint8_t> out) override
    {
        return mask_.transform(in, out);
    }
    plat::Kernel_reply set_log_key(std::span<const uint8_t> key) override { return mask_.set_key(key); }

private:
    Monitor &monitor_;
    Log_mask &mask_;
    Monitor::Caller caller_;  // served on one thread
};

}  // namespace board
