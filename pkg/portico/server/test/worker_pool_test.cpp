// The worker pool: every task runs once, on the pool's own threads; with
// one worker in arrival order.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "worker_pool.h"

namespace {

using portico::Worker_pool;

// Shared by all tasks of one run: lock guards order and threads, and done opens when as many tasks
// have finished as were announced.
struct Record {
    explicit Record(std::ptrdiff_t tasks) : done(tasks) {}
    std::mutex lock;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::latch done;
};

// A task's argument. The pool gets only a pointer to it, so it and its record must outlive the
// task.
struct Numbered {
    Record *record;
    int n;
};

void record_task(void *arg)
{
    auto *t = static_cast<Numbered *>(arg);
    {
        std::lock_guard g(t->record->lock);
        t->record->order.push_back(t->n);
        t->record->threads.insert(std::this_thread::get_id());
    }
    // Comes last, so that once done opens every number and thread id is already stored.
    t->record->done.count_down();
}

std::vector<int> run_tasks(unsigned workers, int count, std::set<std::thread::id> *threads)
{
    Record record(count);
    std::vector<Numbered> tasks;
    // Filled completely before the first post, since a growing vector would move elements the pool
    // already points to.
    for (int i = 0; i < count; ++i)
        tasks.push_back({&record, i});
    // Declared after record and tasks, so it is destroyed before what its tasks point to.
    Worker_pool pool;
    EXPECT_EQ(pool.start(workers), 0);
    for (auto &t : tasks)
        pool.post({record_task, &t});
    record.done.wait();
    EXPECT_EQ(pool.stop(), 0);
    *threads = record.threads;
    return record.order;
}

TEST(Worker_pool, RunsEveryTaskOnceOnItsWorkers)
{
    std::set<std::thread::id> threads;
    const auto order = run_tasks(4, 500, &threads);
    EXPECT_EQ(order.size(), 500u);
    // 500 entries and 500 different numbers together rule out both a lost and a repeated task.
    EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 500u);
    // One worker may happen to take every task, so only the upper bound depends on the pool's
    // size.
    EXPECT_GE(threads.size(), 1u);
    EXPECT_LE(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(Worker_pool, OneWorkerRunsTasksInArrivalOrder)
{
    std::set<std::thread::id> threads;
    const auto order = run_tasks(1, 50, &threads);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.size(), 1u);
}

// Handshake between the test and the pool's one worker: the worker sets running, the test sets
// open, and lock guards all the fields.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool open = false;
    int room_calls = 0;
};

// Holds the worker until the test opens the gate, so that later posts stay in the backlog.
void wait_at_gate(void *arg)
{
    auto *gate = static_cast<Gate *>(arg);
    std::unique_lock g(gate->lock);
    gate->running = true;
    gate->changed.notify_all();
    gate->changed.wait(g, [gate] { return gate->open; });
}

void count_room(void *arg)
{
    auto *gate = static_cast<Gate *>(arg);
    std::lock_guard g(gate->lock);
    ++gate->room_calls;
    gate->changed.notify_all();
}

void nothing(void *) {}

// Past the backlog a task is refused, not listed; the room task runs once
// when a worker next takes a task.
TEST(Worker_pool, BacklogIsBoundedAndRoomIsAnnounced)
{
    Gate gate;
    Worker_pool pool(2);
    pool.set_room_task({count_room, &gate});
    ASSERT_EQ(pool.start(1), 0);
    ASSERT_TRUE(pool.post({wait_at_gate, &gate}));
    {
        // Until the worker has taken this task it may still fill one of the two backlog places,
        // and the second post below could be refused.
        std::unique_lock g(gate.lock);
        gate.changed.wait(g, [&gate] { return gate.running; });
    }
    EXPECT_TRUE(pool.post({nothing, nullptr}));
    EXPECT_TRUE(pool.post({nothing, nullptr}));
    // Two refusals, yet the room task is expected only once.
    EXPECT_FALSE(pool.post({nothing, nullptr}));
    EXPECT_FALSE(pool.post({nothing, nullptr}));
    EXPECT_EQ(pool.backlog(), 2u);
    {
        std::unique_lock g(gate.lock);
        EXPECT_EQ(gate.room_calls, 0);
        gate.open = true;
        gate.changed.notify_all();
        // The wait releases gate.lock, which both the held task and count_room need to go on.
        EXPECT_TRUE(
            gate.changed.wait_for(g, std::chrono::seconds(10), [&gate] { return gate.room_calls == 1; }));
    }
    // The room task may run while a task is still listed, so the backlog gets up to 1000 waits of
    // 1 ms to drain.
    for (int i = 0; i < 1000 && pool.backlog() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pool.backlog(), 0u);
    EXPECT_TRUE(pool.post({nothing, nullptr}));
    EXPECT_EQ(pool.stop(), 0);
    std::lock_guard g(gate.lock);
    // The last post was accepted at once, so it brought no second announcement.
    EXPECT_EQ(gate.room_calls, 1);
}

}  // namespace
