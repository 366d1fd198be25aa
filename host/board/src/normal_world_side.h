// The device's normal world: its side of the rings in the configured queue
// memory, and the file agent on the device's sandbox directory that runs the
// secure side's doorbells on the file-service window once it is handed over.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "board/device_config.h"
#include "board/nw_ram.h"
#include "normal_world/file_agent.h"
#include "nw_queues/normal_world_queues.h"
#include "ram_mapping.h"

namespace board {

class Normal_world_side {
public:
    // Writes the rings' headers into the queue memory; raise_irq raises the
    // queue interrupt. Null when the memory cannot be mapped or cannot hold
    // the rings.
    static std::unique_ptr<Normal_world_side> create(const Nw_ram &ram, const Phys_range &queue_memory,
                                                     const std::filesystem::path &sandbox,
                                                     std::function<void()> raise_irq);

    nwq::Normal_world_queues &queues() { return *queues_; }
    // The file agent, for its device nodes and the properties the secure
    // side set.
    nw::File_agent &agent() { return agent_; }

    // Hands the window over with 0x41/8; true once the secure side answered.
    // False without a request when a window was handed over before (the gate
    // keeps the first) or the gate would refuse this one.
    bool give_window(uint64_t pa, uint64_t size, std::chrono::milliseconds timeout);

private:
    Normal_world_side(const Nw_ram &ram, std::unique_ptr<Ram_mapping> queue_memory,
                      const std::filesystem::path &sandbox);
    void run_window_command();

    const Nw_ram &ram_;
    std::unique_ptr<Ram_mapping> queue_memory_;
    nw::File_agent agent_;
    std::mutex lock_;  // guards window_ and its use
    std::unique_ptr<Ram_mapping> window_;
    std::unique_ptr<nwq::Normal_world_queues> queues_;  // last: its thread uses the members above
};

}  // namespace board
