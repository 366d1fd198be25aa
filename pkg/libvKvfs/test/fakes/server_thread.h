// A server object of the test process served on a thread of its own under an
// initial-capability name, so that the clients find it as in a real task.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/server.h"

namespace svc_fakes {

// Serves obj on a new gate named name until destroyed.
class Server_thread {
public:
    Server_thread(const std::string &name, plat::Server_object *obj);
    ~Server_thread();
    Server_thread(const Server_thread &) = delete;
    Server_thread &operator=(const Server_thread &) = delete;

private:
    std::string name_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The request's data words.
std::vector<uint32_t> request_words(plat::Msg_stream &ios);

// A service answering every request through a function of its words; the
// requests are kept for the test to look at.
class Scripted_service : public plat::Server_object {
public:
    using Answer = std::function<int(const std::vector<uint32_t> &request, plat::Msg_stream &reply)>;
    Scripted_service(const std::string &name, Answer answer);
    ~Scripted_service() override;

    int dispatch(uintptr_t, plat::Msg_stream &ios) override;
    std::vector<std::vector<uint32_t>> requests();

private:
    Answer answer_;
    std::mutex lock_;
    std::vector<std::vector<uint32_t>> requests_;
    Server_thread server_;
};

}  // namespace svc_fakes
