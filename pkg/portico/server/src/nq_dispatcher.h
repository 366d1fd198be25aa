// The dispatcher of the normal world's queue entries: its handler tables,
// the dispatch thread that drains parts 2 and 0 on each queue interrupt, and
// the posting of entries into part 1.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "nq_queue.h"
#include "platform/cap.h"
#include "platform/event.h"
#include "worker_pool.h"

namespace portico {

struct Nq_handler {
    uint64_t command;
    uint32_t post_reply;               // 1: the entry is answered once the handler returned
    void (*handler)(Nq_entry *entry);  // gets a private copy of the entry
};

class Nq_dispatcher {
public:
    // The program's dispatcher, made on first use.
    static Nq_dispatcher &instance();

    // Starts the dispatch thread and waits until it runs; raises the
    // platform's runtime error "creating server thread" when it cannot be
    // made. The thread runs for the life of the program.
    Nq_dispatcher();
    Nq_dispatcher(const Nq_dispatcher &) = delete;
    Nq_dispatcher &operator=(const Nq_dispatcher &) = delete;

    // Appends to the asynchronous table (run by a worker, for part 0) or the
    // synchronous one (run in the dispatch thread, for part 2).
    void add_async_handler(const Nq_handler &h);
    void add_sync_handler(const Nq_handler &h);

    // Until both are attached an interrupt only logs that the environment is
    // not ready. They are attached once and never replaced. The pool's room
    // task becomes a wake-up of the dispatch thread.
    void attach_pool(Worker_pool *pool);
    void attach_queues(Nq_queue *requests, Nq_queue *outgoing, Nq_queue *replies);

    // Writes entry into part 1 and notifies the normal world, under out_lock
    // so notifications follow posting order. 0, or -38 when part 1 is not
    // attached or its header does not allow a post.
    int post(const Nq_entry &entry);

    // Wakes the dispatch thread for one more round (after it is ready).
    void notify();

    std::optional<Nq_handler> async_handler(uint64_t command) const;

private:
    void run();
    std::optional<Nq_handler> find(const std::vector<Nq_handler> &table, uint64_t command) const;

    mutable std::mutex tables_lock_;
    std::vector<Nq_handler> async_;
    std::vector<Nq_handler> sync_;
    std::array<std::atomic<Nq_queue *>, nq::part_count> queues_{};
    std::atomic<Worker_pool *> pool_{nullptr};
    std::mutex out_lock_;
    plat::Cap thread_;
    plat::Event started_;
    std::atomic<bool> ready_{false};
};

// The queue interrupt's handler; arg carries nothing.
void notify_dispatcher(void *arg);

// A worker task: runs the handler of one entry from part 0 and posts the
// answer. job is an NQ job made by the dispatch thread; it is freed here.
void run_nq_job(void *job);

}  // namespace portico
