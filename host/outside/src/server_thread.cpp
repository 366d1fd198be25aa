/*
 * Runs a message registry on a thread of its own until stop. Registry and thread need each other:
 * the thread first reports its capability, the constructor builds the registry on it, and only
 * then may the thread begin to serve.
 */
#include "outside/server_thread.h"

#include <future>

#include "platform/env.h"
#include "platform/ipc.h"

namespace outside {
namespace {
// How long the thread waits for a message before it looks at the stop flag.
constexpr auto poll_interval = plat::Timeout::ms(50);
}  // namespace

Server_thread::Server_thread(unsigned windows)
{
    std::promise<plat::Cap> self;
    auto cap = self.get_future();
    std::promise<void> ready;
    auto go = ready.get_future();
    thread_ = std::thread([this, &self, go = std::move(go)]() mutable {
        self.set_value(plat::this_thread_cap());
        go.wait();
        while (!stop_.load())
            registry_->serve_one(poll_interval);
    });
    registry_ = std::make_unique<plat::Registry>(cap.get(), plat::env().factory());
    registry_->set_rcv_windows(windows);
    ready.set_value();
}

Server_thread::~Server_thread()
{
    stop();
}

void Server_thread::stop()
{
    // The flag is seen once the current serve_one returns, after about 50 ms when idle. A second
    // call finds nothing to join.
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

}  // namespace outside
