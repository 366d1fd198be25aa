/*
 * Runs tasks one at a time on a single background thread that all leases share. A lease tries to
 * take the worker when constructed and does not block if another holds it. start hands over a
 * task, wait returns its result, and the destructor waits for a running task before giving the
 * worker back.
 */
#include "ahead_worker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace casket {
namespace {

class Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Takes the worker for one caller, starting its thread the first time.
    bool take()
    {
        if (!owner_.try_lock())
            return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                // Without this unlock no later lease could take the worker and try again.
                owner_.unlock();
                return false;
            }
        }
        return true;
    }
    // A std::mutex must be unlocked by the thread that locked it, so a lease has to end on the
    // thread that created it.
    void give_back() { owner_.unlock(); }

    void start(std::function<int()> task)
    {
        std::lock_guard g(lock_);
        task_ = std::move(task);
        done_ = false;
        wake_.notify_all();
    }
    int wait()
    {
        std::unique_lock l(lock_);
        wake_.wait(l, [this] { return done_; });
        return result_;
    }

private:
    void run()
    {
        std::unique_lock l(lock_);
        for (;;) {
            wake_.wait(l, [this] { return stop_ || task_; });
            if (stop_)
                return;
            auto task = std::move(task_);
            // A moved-from std::function may still hold a target, which would run the task twice.
            task_ = nullptr;
            l.unlock();
            const int r = task();
            l.lock();
            result_ = r;
            done_ = true;
            wake_.notify_all();
        }
    }

    std::mutex owner_;  // held by the lease
    std::mutex lock_;   // guards what follows
    std::condition_variable wake_;
    std::function<int()> task_;
    bool done_ = false, stop_ = false;
    int result_ = 0;
    std::thread thread_;
};

Worker &worker()
{
    static Worker w;
    return w;
}

}  // namespace

Ahead_lease::Ahead_lease() : held_(worker().take()) {}

Ahead_lease::~Ahead_lease()
{
    if (!held_)
        return;
    wait();
    worker().give_back();
}

void Ahead_lease::start(std::function<int()> task)
{
    // Needs a lease that holds the worker and has no task pending; neither is checked here.
    worker().start(std::move(task));
    running_ = true;
}

int Ahead_lease::wait()
{
    if (!running_)
        return 0;
    running_ = false;
    return worker().wait();
}

}  // namespace casket
