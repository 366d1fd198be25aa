/*
 * Runs fake services on threads of their own and gives them a common way to read requests. The
 * constructor returns only once the name is registered, so a client started afterwards finds it.
 * The destructor asks the loop to stop and joins the thread.
 */
#include "server_thread.h"

#include <future>

#include "platform/env.h"

namespace svc_fakes {

Server_thread::Server_thread(const std::string &name, plat::Server_object *obj) : name_(name)
{
    std::promise<void> ready;
    auto registered = ready.get_future();
    thread_ = std::thread([this, obj, &ready] {
        plat::Registry registry;
        registry.set_rcv_windows(1);
        plat::env_set_cap(name_, registry.register_obj(obj));
        ready.set_value();
        // The timeout lets an idle loop notice stop_ within about 20 ms.
        while (!stop_)
            registry.serve_one(plat::Timeout::ms(20));
        plat::env_set_cap(name_, plat::invalid_cap);
    });
    registered.wait();
}

Server_thread::~Server_thread()
{
    stop_ = true;
    thread_.join();
}

std::vector<uint32_t> request_words(plat::Msg_stream &ios)
{
    std::vector<uint32_t> words(ios.tag().words());
    for (auto &w : words)
        w = ios.get_u32();
    return words;
}

Scripted_service::Scripted_service(const std::string &name, Answer answer)
    : answer_(std::move(answer)), server_(name, this)
{}

Scripted_service::~Scripted_service() = default;

int Scripted_service::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    auto words = request_words(ios);
    {
        // The lock covers only the log, so the answer function may itself call requests().
        std::lock_guard lock(lock_);
        requests_.push_back(words);
    }
    return answer_(words, ios);
}

std::vector<std::vector<uint32_t>> Scripted_service::requests()
{
    std::lock_guard lock(lock_);
    return requests_;
}

}  // namespace svc_fakes
