// A fixed pool of worker threads running posted tasks in arrival order.
#pragma once

#include <condition_variable>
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

    Worker_pool() = default;
    // Stops the workers if they still run.
    ~Worker_pool();
    Worker_pool(const Worker_pool &) = delete;
    Worker_pool &operator=(const Worker_pool &) = delete;

    // Sets the running flag, then creates count workers.
    // 0, or -1 as soon as one cannot be created (those made keep running).
    int start(unsigned count);
    // Appends the task and wakes one worker.
    void post(Task task);
    // Clears the running flag, wakes and joins every worker; tasks still
    // listed are not run. 0.
    int stop();

private:
    void worker();

    bool running_ = false;
    std::condition_variable wake_;
    std::mutex lock_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
};

}  // namespace portico
