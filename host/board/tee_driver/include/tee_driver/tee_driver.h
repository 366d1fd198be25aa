// The normal world's TEE driver on the device: it serves the client
// library's connections on a socket (driver_protocol.h), gives each context
// a region of the shared pool, and posts the contexts' request blocks
// through the normal world's rings.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "nw_queues/normal_world_queues.h"
#include "outside/phys_memory.h"

namespace tee_driver {

class Range_allocator;

class Tee_driver {
public:
    // Listens on socket (made afresh, for the owner only). pool: the shared
    // pool registered with the secure side, in ram. Null with error set when
    // the socket cannot be made.
    static std::unique_ptr<Tee_driver> start(const std::filesystem::path &socket,
                                             const outside::Phys_memory &ram, uint64_t pool_base,
                                             uint64_t pool_size, nwq::Normal_world_queues &queues,
                                             std::string &error);
    // Stops: every client's connection ends; a request still unanswered is
    // reported unanswered.
    ~Tee_driver();
    Tee_driver(const Tee_driver &) = delete;
    Tee_driver &operator=(const Tee_driver &) = delete;

private:
    struct Connection;
    class Session;

    Tee_driver(const std::filesystem::path &socket, int listener, const outside::Phys_memory &ram,
               uint64_t pool_base, uint64_t pool_size, nwq::Normal_world_queues &queues);
    void accept_loop();
    void reap();

    const std::filesystem::path socket_;
    const int listener_;
    int stop_pipe_[2] = {-1, -1};
    const outside::Phys_memory &ram_;
    std::unique_ptr<Range_allocator> regions_;
    const uint64_t pool_base_;
    const uint64_t pool_size_;
    nwq::Normal_world_queues &queues_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;  // guards connections_
    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

}  // namespace tee_driver
