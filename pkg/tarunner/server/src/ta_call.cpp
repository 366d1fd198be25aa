/*
 * Bounds each call to a TA in time with a single background thread. call_ta builds a Call_watch,
 * which puts an entry with a deadline and an action on a shared list; the thread scans the list
 * every watch_period and runs the action of entries past due. The destructor takes the entry off
 * and marks it done, so the action cannot start once the call is over. The list has one lock, and
 * each entry has another for its action.
 */
#include "ta_call.h"

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace VraMgmt {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t default_timeout_ms = 10000;
// How often the watch looks at the calls in progress.
constexpr auto watch_period = std::chrono::milliseconds(20);

std::atomic<uint32_t> timeout_ms{default_timeout_ms};

}  // namespace

struct Call_watch::Entry {
    Clock::time_point deadline;
    std::function<void()> expire;
    std::atomic<bool> expired{false};
    std::mutex lock;  // held while expire runs; `done` set under it when the call is over
    bool done = false;
};

namespace {

class Watch {
public:
    Watch()
    {
        std::thread([this] { run(); }).detach();
    }
    void add(const std::shared_ptr<Call_watch::Entry> &e)
    {
        std::lock_guard g(lock_);
        entries_.push_back(e);
    }
    void remove(const std::shared_ptr<Call_watch::Entry> &e)
    {
        std::lock_guard g(lock_);
        entries_.remove(e);
    }

private:
    [[noreturn]] void run()
    {
        for (;;) {
            std::this_thread::sleep_for(watch_period);
            // Due entries are copied so that expire runs without lock_ and other calls can start
            // and finish meanwhile; the shared_ptr keeps an entry alive if its call ends now.
            std::vector<std::shared_ptr<Call_watch::Entry>> due;
            {
                std::lock_guard g(lock_);
                auto now = Clock::now();
                for (const auto &e : entries_)
                    if (e->deadline <= now)
                        due.push_back(e);
            }
            for (const auto &e : due) {
                std::lock_guard r(e->lock);
                // An entry stays listed until its call ends, so later rounds meet it again; the
                // exchange lets expire run only once.
                if (!e->done && !e->expired.exchange(true))
                    e->expire();
            }
        }
    }

    std::mutex lock_;
    std::list<std::shared_ptr<Call_watch::Entry>> entries_;
};

Watch &watch()
{
    static auto *w = new Watch;  // watches as long as the program runs
    return *w;
}

}  // namespace

uint32_t ta_call_timeout_ms()
{
    return timeout_ms.load();
}

void set_ta_call_timeout_ms(uint32_t ms)
{
    timeout_ms.store(ms);
}

Call_watch::Call_watch(std::function<void()> expire) : entry_(std::make_shared<Entry>())
{
    entry_->deadline = Clock::now() + std::chrono::milliseconds(ta_call_timeout_ms());
    entry_->expire = std::move(expire);
    // Comes last, since the watch may read the entry as soon as it is listed.
    watch().add(entry_);
}

Call_watch::~Call_watch()
{
    watch().remove(entry_);
    std::lock_guard r(entry_->lock);  // an expire in progress uses what the call uses
    entry_->done = true;
}

bool Call_watch::expired() const
{
    return entry_->expired.load();
}

plat::Msgtag call_ta(plat::Cap gate, plat::Msgtag tag, const std::function<void()> &end, bool &timed_out)
{
    Call_watch w(end);
    plat::Msgtag reply = plat::call(gate, tag);
    // Can be true even though a reply came, if the bound ran out just before.
    timed_out = w.expired();
    return reply;
}

}  // namespace VraMgmt
