#include "nq_dispatcher.h"

#include <memory>

#include "detached_thread.h"
#include "gate_errors.h"
#include "platform/ipc.h"
#include "smc_call.h"
#include "vklog/log.h"

namespace portico {
namespace {

// What a worker task needs: the dispatcher and a copy of one entry.
struct Nq_job {
    Nq_dispatcher *dispatcher;
    Nq_entry entry;
};

}  // namespace

Nq_dispatcher &Nq_dispatcher::instance()
{
    static auto *d = new Nq_dispatcher;  // serves for the life of the program
    return *d;
}

Nq_dispatcher::Nq_dispatcher()
{
    start_detached([this] { run(); });
    started_.take();
}

void Nq_dispatcher::add_async_handler(const Nq_handler &h)
{
    std::lock_guard g(tables_lock_);
    async_.push_back(h);
}

void Nq_dispatcher::add_sync_handler(const Nq_handler &h)
{
    std::lock_guard g(tables_lock_);
    sync_.push_back(h);
}

void Nq_dispatcher::attach_pool(Worker_pool *pool)
{
    // Requests left in the ring while the backlog was full are taken in
    // the round that a worker's freed room starts.
    if (pool != nullptr)
        pool->set_room_task({[](void *d) { static_cast<Nq_dispatcher *>(d)->notify(); }, this});
    pool_.store(pool, std::memory_order_release);
}

void Nq_dispatcher::attach_queues(Nq_queue *requests, Nq_queue *outgoing, Nq_queue *replies)
{
    queues_[nq::requests].store(requests, std::memory_order_release);
    queues_[nq::outgoing].store(outgoing, std::memory_order_release);
    queues_[nq::replies].store(replies, std::memory_order_release);
}

std::optional<Nq_handler> Nq_dispatcher::find(const std::vector<Nq_handler> &table, uint64_t command) const
{
    std::lock_guard g(tables_lock_);
    for (const Nq_handler &h : table)
        if (h.command == command)
            return h;
    return std::nullopt;
}

std::optional<Nq_handler> Nq_dispatcher::async_handler(uint64_t command) const
{
    return find(async_, command);
}

int Nq_dispatcher::post(const Nq_entry &entry)
{
    std::lock_guard out(out_lock_);
    Nq_queue *outgoing = queues_[nq::outgoing].load(std::memory_order_acquire);
    if (outgoing == nullptr)
        return unsupported;
    {
        std::lock_guard g(outgoing->lock());
        if (!outgoing->put(entry))
            return unsupported;
    }
    // A failed notification is logged by smc_call; the entry stays posted and
    // the next notification makes the normal world see it.
    smc_call(smc_id::notify, 0, 0);
    return 0;
}

void Nq_dispatcher::notify()
{
    if (!ready_.load(std::memory_order_acquire))
        return;
    plat::send(thread_, plat::Msgtag(0, 0));
}

void Nq_dispatcher::run()
{
    thread_ = plat::this_thread_cap();
    ready_.store(true, std::memory_order_release);
    started_.release();
    for (;;) {
        uintptr_t label = 0;
        plat::wait(&label);
        Worker_pool *pool = pool_.load(std::memory_order_acquire);
        Nq_queue *requests = queues_[nq::requests].load(std::memory_order_acquire);
        Nq_queue *outgoing = queues_[nq::outgoing].load(std::memory_order_acquire);
        Nq_queue *replies = queues_[nq::replies].load(std::memory_order_acquire);
        if (pool == nullptr || requests == nullptr || outgoing == nullptr || replies == nullptr) {
            vk_pf_log_err("ERROR: (dispatch) running environment is not ready\n");
            continue;
        }
        // Replies first, in this thread, so a waiting server resumes at once.
        replies->drain([this](const Nq_entry &e) {
            if (auto h = find(sync_, e.command)) {
                Nq_entry copy = e;
                h->handler(&copy);
            }
            return true;
        });
        // A request the full backlog refuses stays in the ring.
        requests->drain([this, pool](const Nq_entry &e) {
            auto job = std::make_unique<Nq_job>(Nq_job{this, e});
            if (!pool->post({run_nq_job, job.get()}))
                return false;
            job.release();
            return true;
        });
    }
}

void notify_dispatcher(void *)
{
    Nq_dispatcher::instance().notify();
}

void run_nq_job(void *arg)
{
    const std::unique_ptr<Nq_job> job(static_cast<Nq_job *>(arg));
    Nq_entry entry = job->entry;
    const auto h = job->dispatcher->async_handler(entry.command);
    if (h) {
        h->handler(&entry);
        if (h->post_reply == 0)
            return;
    }
    if (job->dispatcher->post(entry) != 0)
        vk_pf_log_err("answer to command 0x%llx dropped: the outgoing queue is not usable\n",
                      static_cast<unsigned long long>(entry.command));
}

}  // namespace portico
