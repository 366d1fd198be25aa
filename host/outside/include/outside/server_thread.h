// A thread that serves the server objects registered with it until it is
// stopped.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/server.h"

namespace outside {

class Server_thread {
public:
    // windows: receive windows for capabilities that requests carry.
    explicit Server_thread(unsigned windows = 0);
    ~Server_thread();
    Server_thread(const Server_thread &) = delete;
    Server_thread &operator=(const Server_thread &) = delete;

    // Binds obj to a new gate served by this thread; invalid on failure.
    plat::Cap add(plat::Server_object *obj) { return registry_->register_obj(obj); }
    // Binds obj to an existing gate this task may serve.
    plat::Cap add(plat::Server_object *obj, plat::Cap gate) { return registry_->register_obj(obj, gate); }
    void remove(plat::Server_object *obj) { registry_->unregister_obj(obj); }
    // Stops serving; returns once the thread has ended.
    void stop();

private:
    std::atomic<bool> stop_{false};
    std::unique_ptr<plat::Registry> registry_;
    std::thread thread_;
};

}  // namespace outside
