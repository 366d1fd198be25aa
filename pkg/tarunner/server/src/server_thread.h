// A thread of the loader that serves the server objects registered on its
// registry, until the Server_thread goes.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/event.h"
#include "platform/server.h"

namespace VraLoader {

class Server_thread {
public:
    // Starts the thread; returns once its registry exists. Throws the
    // platform's runtime error "creating server thread".
    Server_thread();
    // Waits for a dispatch in progress, then ends the thread; the gates made
    // on its registry go with it. Not to be called on the thread itself.
    ~Server_thread();
    Server_thread(const Server_thread &) = delete;
    Server_thread &operator=(const Server_thread &) = delete;

    // Objects registered here are served by the thread.
    plat::Registry &registry() { return *registry_; }

private:
    void run();

    plat::Event start_lock_;
    std::unique_ptr<plat::Registry> registry_;
    plat::Cap self_ = plat::invalid_cap;  // the thread's capability, to wake it
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The TA parent server: every task object's gate is served here.
Server_thread &ta_parent_server();

}  // namespace VraLoader
