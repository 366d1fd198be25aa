// Test helpers: the count of open descriptors, a server thread of this
// process, and the peer program started as a task that serves a gate for
// the test.
#pragma once

#include <dirent.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "peer_protocol.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/server.h"
#include "platform/task.h"

namespace plat_test {

using namespace plat;

// How many descriptors this process has open.
inline int open_fds()
{
    int n = 0;
    DIR *d = ::opendir("/proc/self/fd");
    while (::readdir(d))
        ++n;
    ::closedir(d);
    return n;
}

// Runs a registry on its own thread until destroyed; `setup` registers
// objects (it runs on the server thread).
class Server_thread {
public:
    explicit Server_thread(std::function<void(Registry &)> setup)
    {
        std::promise<void> ready;
        auto f = ready.get_future();
        thread_ = std::thread([this, setup, &ready] {
            Registry reg;
            reg.set_rcv_windows(2);
            setup(reg);
            thread_cap_ = this_thread_cap();
            ready.set_value();
            while (!stop_)
                reg.serve_one(Timeout::ms(20));
        });
        f.wait();
    }
    ~Server_thread()
    {
        stop_ = true;
        thread_.join();
    }
    Cap thread_cap() const { return thread_cap_; }

private:
    std::atomic<bool> stop_{false};
    Cap thread_cap_;
    std::thread thread_;
};

// A server object answering through a function.
class Fn_object : public Server_object {
public:
    explicit Fn_object(std::function<int(Msg_stream &)> fn) : fn_(std::move(fn)) {}
    int dispatch(uintptr_t, Msg_stream &ios) override { return fn_(ios); }

private:
    std::function<int(Msg_stream &)> fn_;
};

// The peer program as a task serving "svc" for this process.
class Peer_task {
public:
    explicit Peer_task(Start_env env = {}, const Spawn_options &options = {})
    {
        svc_ = cap_alloc();
        factory_create_gate(env_factory(), svc_);
        env.caps.push_back({"svc", svc_, rights::all | rights::server});
        task_ = cap_alloc();
        spawn_result_ = task_spawn(task_, PEER_PATH, env, options);
    }
    ~Peer_task()
    {
        cap_release(task_);
        cap_release(svc_);
    }
    int spawn_result() const { return spawn_result_; }
    Cap svc() const { return svc_; }
    Cap task() const { return task_; }

private:
    static Cap env_factory() { return env().factory(); }
    Cap svc_, task_;
    int spawn_result_;
};

// Result of a call as the system's code reports it: the label or -2000 - error.
inline int result(Msgtag t)
{
    return t.has_error() ? ipc_failure(ipc_error(t)) : t.label();
}

}  // namespace plat_test
