// The secure side's view of a device for file-system client tests: "TZ_sem",
// "memory_client_ns" and a "TZ_vfs" gate whose doorbell runs the normal
// world's file agent directly, on a sandbox directory of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "memory_service.h"
#include "normal_world/file_agent.h"
#include "sem_service.h"
#include "server_thread.h"

namespace svc_fakes {

// "TZ_vfs": opcode 1 gives the window (label 19 until it was given), opcode 2
// runs the command in it.
class Vfs_gate : public plat::Server_object {
public:
    Vfs_gate(nw::File_agent &agent, std::span<uint8_t> window, uint64_t pa);
    ~Vfs_gate() override;
    int dispatch(uintptr_t, plat::Msg_stream &ios) override;

    // Hands the window's address over (the normal world's command 0x41).
    void give_window(uint32_t size);
    // Makes the doorbell answer with this label and no words instead.
    void break_doorbell(int label);
    // Has the doorbell run fn on the window instead of the agent (a hostile
    // normal world); an empty fn restores the agent.
    void replace_agent(std::function<void(std::span<uint8_t>)> fn);
    unsigned doorbells() const { return doorbells_; }

private:
    nw::File_agent &agent_;
    std::span<uint8_t> window_;
    uint64_t pa_;
    std::atomic<uint32_t> given_size_{0};
    std::atomic<int> broken_label_{0};
    std::atomic<unsigned> doorbells_{0};
    std::mutex replacement_lock_;
    std::function<void(std::span<uint8_t>)> replacement_;
    Server_thread server_;
};

// The device; with_sem false leaves "TZ_sem" out (the test may add one).
class Test_device {
public:
    static constexpr uint64_t window_pa = 0x40000000;
    // The chunk order the client maps windows of 516096 to 524288 bytes with.
    static constexpr uint32_t window_order = 19;

    explicit Test_device(bool with_sem = true);
    ~Test_device();

    const std::filesystem::path &sandbox() const { return sandbox_; }
    nw::File_agent &agent() { return agent_; }
    Vfs_gate &gate() { return gate_; }
    Memory_service &memory() { return memory_; }
    std::span<uint8_t> window() { return {memory_.view(window_pa, window_order), size_t{1} << window_order}; }

private:
    std::filesystem::path sandbox_;
    std::optional<Sem_service> sem_;
    Memory_service memory_{"memory_client_ns"};
    nw::File_agent agent_;
    Vfs_gate gate_;
};

}  // namespace svc_fakes
