// The normal world's side of the three rings in the queue memory: it posts
// requests into part 0 and raises the queue interrupt, drains the gate's
// part 1 when the gate notifies it, and answers the gate's time and
// file-service doorbell requests in part 2.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "normal_world/ree_clock.h"
#include "portico/nq_layout.h"

namespace nwq {

using portico::nq::Nq_entry;

// Slot counts the normal world writes into the three parts.
struct Ring_counts {
    uint64_t requests;
    uint64_t outgoing;
    uint64_t replies;
};

struct Peers {
    std::function<void()> raise_irq;           // the queue interrupt
    std::function<void()> run_window_command;  // executes the command in the file-service window
    std::function<nw::Ree_time(uint32_t mode)> time;
};

class Normal_world_queues {
public:
    // Writes the three headers into memory (the whole queue memory). Null
    // when a count does not fit its part, or part 1 could overrun: the gate
    // cannot see how far the normal world has read, so part 1 needs room for
    // an answer to every request part 0 can hold plus the gate's two own
    // requests (outgoing >= requests + 2), and part 2 for the replies to them
    // (replies >= 3).
    static std::unique_ptr<Normal_world_queues> create(std::span<uint8_t> memory, Ring_counts counts,
                                                       Peers peers);
    ~Normal_world_queues();
    Normal_world_queues(const Normal_world_queues &) = delete;
    Normal_world_queues &operator=(const Normal_world_queues &) = delete;

    // The gate reported its queues set up: its build identification covers
    // part 0's header, which is written again. No request is posted before.
    void queues_ready();
    // Whether queues_ready() has run, waiting for it at most timeout.
    bool wait_ready(std::chrono::milliseconds timeout);

    // The gate's notification: drains part 1, wakes the waiters of the
    // answers in it and hands the gate's requests to the thread that answers
    // them.
    void notified();

    // Posts request into part 0 with a cookie of its own and raises the
    // interrupt; returns the cookie. Waits while part 0 could be full (count
    // - 1 requests unanswered); none when that lasts beyond timeout.
    std::optional<uint64_t> post(Nq_entry request, std::chrono::milliseconds timeout);
    // The same, with the answer handed to answered in the notification that
    // brings it (as an interrupt handler completes a request) instead of
    // being kept for wait_answer.
    using Answered = std::function<void(const Nq_entry &answer)>;
    std::optional<uint64_t> post(Nq_entry request, std::chrono::milliseconds timeout, Answered answered);

    // The gate's answer to the request of that cookie, once; none on timeout.
    std::optional<Nq_entry> wait_answer(uint64_t cookie, std::chrono::milliseconds timeout);

private:
    struct Ring {
        uint8_t *part = nullptr;
        uint64_t count = 0;
        uint64_t index = 0;  // the normal world's producer or consumer index
    };

    Normal_world_queues(std::span<uint8_t> memory, uint32_t part_size, Ring_counts counts, Peers peers);
    void write_header(Ring &ring);
    void produce(Ring &ring, const Nq_entry &entry);
    void drain();  // the thread that answers the gate's requests
    void answer_gate_request(const Nq_entry &request);
    void take_answer(const Nq_entry &answer);

    const Peers peers_;
    std::array<Ring, portico::nq::part_count> rings_;

    std::mutex lock_;  // requests ring, the cookies and answers
    std::condition_variable answered_;
    uint64_t next_cookie_ = 1;
    uint64_t unanswered_ = 0;
    std::map<uint64_t, std::optional<Nq_entry>> awaited_;
    std::map<uint64_t, Answered> completions_;  // requests whose answer goes to a function
    bool ready_ = false;
    std::condition_variable became_ready_;

    std::mutex drain_lock_;  // part 1, and the gate's requests taken from it
    std::condition_variable wake_;
    std::deque<Nq_entry> gate_requests_;
    bool stopping_ = false;
    std::thread drainer_;
};

}  // namespace nwq
