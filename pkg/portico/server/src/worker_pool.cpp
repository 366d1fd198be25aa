/*
 * Keeps one task list under lock_: post appends and wakes a worker, and workers take from the
 * front and run tasks outside the lock. A refused post sets room_wanted_, which the next worker to
 * take a task clears before it runs the room task.
 */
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

bool Worker_pool::post(Task task)
{
    {
        std::lock_guard g(lock_);
        if (tasks_.size() >= backlog_max_) {
            room_wanted_ = true;
            return false;
        }
        tasks_.push_back(task);
    }
    wake_.notify_one();
    return true;
}

void Worker_pool::set_room_task(Task task)
{
    std::lock_guard g(lock_);
    room_task_ = task;
}

size_t Worker_pool::backlog()
{
    std::lock_guard g(lock_);
    return tasks_.size();
}

// Must not be called from a task, since the worker would then join itself.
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
        // Copied under the lock but run after unlocking, so the room task may itself call post.
        // With a bound of 2, a third post is refused, and this pop frees one place.
        const Task room = room_wanted_ ? room_task_ : Task{nullptr, nullptr};
        room_wanted_ = false;
        g.unlock();
        if (room.run != nullptr)
            room.run(room.arg);
        task.run(task.arg);
    }
}

}  // namespace portico
