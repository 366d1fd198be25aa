#include "server_thread.h"

#include <system_error>
#include <thread>

#include "platform/env.h"
#include "platform/runtime_error.h"

namespace VraLoader {

Server_thread::Server_thread()
{
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::system_error &) {
        throw plat::Runtime_error(-12, "creating server thread");
    }
    start_lock_.take();
}

void Server_thread::run()
{
    registry_ = std::make_unique<plat::Registry>(plat::this_thread_cap(), plat::env().factory());
    plat::Registry &r = *registry_;
    start_lock_.release();
    r.loop();
}

Server_thread &ta_parent_server()
{
    static auto *s = new Server_thread;  // serves as long as the program runs
    return *s;
}

}  // namespace VraLoader
