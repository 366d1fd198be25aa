// A thread's receive side: the gates bound to it, its own mailbox gate (sends
// to its thread capability) and the reply channels of callers it left without
// an answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ipc.h"
#include "unique_fd.h"

namespace plat::detail {

// Who a received message came from.
struct Sender {
    uintptr_t label = 0;  // label of the gate it came through
    Unique_fd reply;      // reply channel of a caller waiting for the answer
    int pid = -1;         // the sending process, -1 if unknown
};

class Receive_point {
public:
    Receive_point();

    // Adds a gate's receive end; returns the binding's id.
    uint64_t bind(Shared_fd recv, uintptr_t label);
    void unbind(uint64_t id);
    // Send end of the mailbox.
    const Shared_fd &mailbox() const { return mail_send_; }

    // Receives the next message: words and item words into mr (the rest reads
    // 0), items into the windows br; from tells where it came from.
    Msgtag receive(uint32_t *mr, const Rcv_window *br, Timeout t, Sender &from, unsigned &err);

    // Keeps a reply channel open (the caller stays blocked) until the caller
    // gives up on it.
    void park(Unique_fd reply);

private:
    struct Entry {
        Shared_fd fd;
        uintptr_t label = 0;
        bool parked = false;
    };
    uint64_t add(Entry e, uint32_t events);

    Unique_fd ep_;
    Shared_fd mail_send_;
    std::mutex lock_;
    std::unordered_map<uint64_t, Entry> entries_;
    uint64_t next_id_ = 1;
};

// The calling thread's receive point (made on first use).
std::shared_ptr<Receive_point> this_receive_point();
// The main thread's, from any thread.
std::shared_ptr<Receive_point> main_receive_point();

}  // namespace plat::detail
