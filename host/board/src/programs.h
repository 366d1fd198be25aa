// The programs the device runs: each with its console source, its kernel
// channel and a parent gate that hears its exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/console.h"
#include "board/log_mask.h"
#include "board/monitor.h"
#include "outside/server_thread.h"
#include "platform/kernel_page.h"
#include "platform/task.h"

namespace board {

struct Program_spec {
    std::string name;
    std::filesystem::path path;
    std::vector<std::string> args;
    std::vector<plat::Start_cap> caps;
};

class Programs {
public:
    struct Kernel_side {
        Monitor &monitor;
        Log_mask &log_mask;
        const plat::Kernel_page &page;
    };
    // Programs run in dir; their kernel channels and parent gates are served by
    // thread.
    Programs(Console &console, Kernel_side kernel, outside::Server_thread &thread, std::filesystem::path dir);
    ~Programs();

    // Starts the program; failures are reported on the console.
    bool start(const Program_spec &spec);
    // Kills every program and every process of the device and starts no more;
    // true once none is left, false if some survived the timeout.
    bool stop_all(std::chrono::milliseconds timeout);
    // Process ids of the device's processes that still run (children of
    // programs included).
    std::vector<int> processes() const;

private:
    struct Running;
    void ended(Running &r, uint32_t status);

    Console &console_;
    Kernel_side kernel_;
    outside::Server_thread &thread_;
    const std::filesystem::path dir_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Running>> running_;
    std::vector<int> groups_;  // each program leads a process group of its own
    bool stopping_ = false;
};

}  // namespace board
