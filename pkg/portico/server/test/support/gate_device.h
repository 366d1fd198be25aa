// The gate's pieces assembled in one process with the normal world beside
// it: the four services on their initial capabilities, the dispatcher with
// the file-service and reply handlers, the queue interrupt through "icu",
// the queue memory with the normal world's side of the rings, the file agent
// on a sandbox directory, and the outside services the clients need
// ("TZ_sem", "memory_client_ns", "TZ_key"). Made once per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "fake_icu.h"
#include "fake_monitor.h"
#include "memory_service.h"
#include "normal_world/file_agent.h"
#include "nw_queues/normal_world_queues.h"
#include "platform/irq.h"
#include "sem_service.h"
#include "server_thread.h"
#include "worker_pool.h"

namespace gate_test {

class Gate_device {
public:
    static constexpr uint64_t window_pa = 0x40000000;
    static constexpr uint32_t window_order = 19;  // the chunk the client maps the window with
    static constexpr int queue_irq = 61;
    static constexpr nwq::Ring_counts counts{8, 16, 4};

    // The process's device: the gate is running and the normal world has
    // handed over the file-service window.
    static Gate_device &instance();

    const std::filesystem::path &sandbox() const { return sandbox_; }
    nwq::Normal_world_queues &normal_world() { return *normal_world_; }
    svc_fakes::Scripted_service &key() { return key_; }
    // Modes of the time requests the normal world answered.
    std::vector<uint32_t> time_modes();

    // The normal world's clock answer.
    static constexpr nw::Ree_time ree_time{0x100000005, 0x20001e240};  // 5 s, 123456 us in the low words

private:
    Gate_device();
    void start_gate();

    std::filesystem::path sandbox_;
    Fake_icu icu_;
    svc_fakes::Sem_service sem_;
    svc_fakes::Memory_service memory_{"memory_client_ns"};
    svc_fakes::Scripted_service key_{"TZ_key", [](const auto &, auto &) { return 0; }};
    nw::File_agent agent_;
    std::vector<uint8_t> queue_memory_;
    std::unique_ptr<nwq::Normal_world_queues> normal_world_;
    portico::Worker_pool pool_;
    plat::Irq_handle *queue_interrupt_ = nullptr;
    std::mutex lock_;
    std::vector<uint32_t> time_modes_;
};

}  // namespace gate_test
