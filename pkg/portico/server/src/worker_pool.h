// A fixed pool of worker threads running posted tasks in arrival order. The
// list of tasks that wait for a worker is bounded, so a producer that posts
// faster than the workers run cannot grow it without end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace portico {

class Worker_pool {
public:
    // A function and its one argument.
    struct Task {
        void (*run)(void *);
        void *arg;
    };

    // The default bound holds one full ring of the default queue memory.
    static constexpr size_t default_backlog = 1024;

    explicit Worker_pool(size_t backlog_max = default_backlog) : backlog_max_(backlog_max) {}
    // Stops the workers if they still run.
    ~Worker_pool();
    Worker_pool(const Worker_pool &) = delete;
    Worker_pool &operator=(const Worker_pool &) = delete;

    // Sets the running flag, then creates count workers.
    // 0, or -1 as soon as one cannot be created (those made keep running).
    int start(unsigned count);
    // Appends the task and wakes one worker; false, with the task not listed,
    // when backlog_max tasks wait already. After a refusal the room task (if
    // set) runs once, on a worker, as soon as a worker takes a task.
    bool post(Task task);
    void set_room_task(Task task);
    // Tasks that wait for a worker.
    size_t backlog();
    // Clears the running flag, wakes and joins every worker; tasks still
    // listed are not run. 0.
    int stop();

private:
    void worker();

    const size_t backlog_max_;
    bool running_ = false;
    bool room_wanted_ = false;
    Task room_task_{nullptr, nullptr};
    std::condition_variable wake_;
    std::mutex lock_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
};

}  // namespace portico
