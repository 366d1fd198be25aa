#include "server_thread.h"

#include <system_error>

#include "platform/env.h"
#include "platform/ipc.h"
#include "platform/runtime_error.h"

namespace VraLoader {

Server_thread::Server_thread()
{
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        throw plat::Runtime_error(-12, "creating server thread");
    }
    start_lock_.take();
}

Server_thread::~Server_thread()
{
    stop_.store(true);
    // A message to the thread itself names no server object: it only ends
    // the wait, once a dispatch in progress is over.
    plat::send(self_, plat::Msgtag(0, 0));
    thread_.join();
    registry_.reset();
}

void Server_thread::run()
{
    self_ = plat::this_thread_cap();
    registry_ = std::make_unique<plat::Registry>(self_, plat::env().factory());
    plat::Registry &r = *registry_;
    start_lock_.release();
    while (!stop_.load())
        r.serve_one();
}

Server_thread &ta_parent_server()
{
    static auto *s = new Server_thread;  // serves as long as the program runs
    return *s;
}

}  // namespace VraLoader
