// A thread of the loader that serves the server objects registered on its
// registry, forever.
#pragma once

#include <memory>

#include "platform/event.h"
#include "platform/server.h"

namespace VraLoader {

class Server_thread {
public:
    // Starts the thread; returns once its registry exists. Throws the
    // platform's runtime error "creating server thread".
    Server_thread();
    Server_thread(const Server_thread &) = delete;
    Server_thread &operator=(const Server_thread &) = delete;

    // Objects registered here are served by the thread.
    plat::Registry &registry() { return *registry_; }

private:
    void run();

    plat::Event start_lock_;
    std::unique_ptr<plat::Registry> registry_;
};

// The TA parent server: every task object's gate is served here.
Server_thread &ta_parent_server();

}  // namespace VraLoader
