#include "worker_pool.h"

#include <system_error>

namespace portico {

Worker_pool::~Worker_pool()
{
    stop();
}

int Worker_pool::start(unsigned count)
{
    {
        std::lock_guard g(lock_);
        running_ = true;
    }
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { worker(); });
        } catch (const std::system_error &) {
            return -1;
        }
    }
    return 0;
}

void Worker_pool::post(Task task)
{
    {
        std::lock_guard g(lock_);
        tasks_.push_back(task);
    }
    wake_.notify_one();
}

int Worker_pool::stop()
{
    {
        std::lock_guard g(lock_);
        running_ = false;
    }
    wake_.notify_all();
    for (auto &t : threads_)
        t.join();
    threads_.clear();
    return 0;
}

void Worker_pool::worker()
{
    for (;;) {
        std::unique_lock g(lock_);
        wake_.wait(g, [this] { return !running_ || !tasks_.empty(); });
        if (!running_)
            return;
        const Task task = tasks_.front();
        tasks_.pop_front();
        g.unlock();
        task.run(task.arg);
    }
}

}  // namespace portico
