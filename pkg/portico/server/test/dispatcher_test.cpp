// The dispatcher against a normal world that writes the queue memory
// directly: draining order, answers, notifications and their order, and
// headers that must not be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatch_rig.h"
#include "fake_monitor.h"
#include "queue_memory.h"
#include "smc_call.h"
#include "stdout_capture.h"

namespace {

using namespace gate_test;
using portico::Nq_dispatcher;
using portico::Nq_handler;
namespace smc_id = portico::smc_id;

constexpr uint64_t cmd_recorded = 0x47;
constexpr uint64_t cmd_silent = 0x42;

// What the handlers saw, with a sequence number shared by both tables.
struct Seen {
    std::mutex lock;
    std::atomic<unsigned> sequence{0};
    std::vector<std::pair<unsigned, nq::Nq_entry>> sync;
    std::vector<std::pair<unsigned, nq::Nq_entry>> async;
};
Seen seen;

void note(std::vector<std::pair<unsigned, nq::Nq_entry>> &list, const nq::Nq_entry *e)
{
    std::lock_guard g(seen.lock);
    list.emplace_back(seen.sequence++, *e);
}

void sync_handler(nq::Nq_entry *e)
{
    note(seen.sync, e);
}
void async_handler(nq::Nq_entry *e)
{
    note(seen.async, e);
}

class Dispatcher : public testing::Test {
protected:
    void SetUp() override
    {
        Fake_monitor::instance();
        {
            std::lock_guard g(seen.lock);
            seen.sync.clear();
            seen.async.clear();
        }
        auto &d = rig_.dispatcher();
        d.add_async_handler({cmd_recorded, 1, async_handler});
        d.add_async_handler({cmd_silent, 0, async_handler});
        d.add_sync_handler({nq::ree_reply, 0, sync_handler});
    }
    Dispatch_rig rig_;
};

TEST(Dispatcher_not_ready, InterruptBeforeTheQueuesOnlyLogs)
{
    const uint64_t notified = Fake_monitor::instance().calls(smc_id::notify);
    auto *d = new Nq_dispatcher;  // serves for the rest of the process
    Stdout_capture out;
    for (int i = 0; i < 3; ++i)
        d->notify();
    EXPECT_TRUE(out.wait_for("ERROR: (dispatch) running environment is not ready", 3)) << out.text();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(out.count("<err>"), 3u) << out.text();
    EXPECT_EQ(Fake_monitor::instance().calls(smc_id::notify), notified);
}

TEST_F(Dispatcher, BurstIsDrainedInOneRoundRepliesFirst)
{
    std::vector<nq::Nq_entry> requests;
    for (uint64_t i = 0; i < 7; ++i)
        requests.push_back(numbered_entry(i));
    requests.push_back(numbered_entry(7, 0x99));  // no handler: answered unchanged
    const std::vector<nq::Nq_entry> replies = {numbered_entry(20, nq::ree_reply), numbered_entry(21, 0x99),
                                               numbered_entry(22, nq::ree_reply)};
    rig_.post(0, requests);
    rig_.post(2, replies);
    const uint64_t notified = Fake_monitor::instance().calls(smc_id::notify);
    rig_.interrupt();

    auto answers = rig_.answers(requests.size());
    ASSERT_EQ(answers.size(), requests.size());
    // Each answer is its own request entry, in whatever order the workers ended.
    auto by_cookie = [](const nq::Nq_entry &a, const nq::Nq_entry &b) { return a.cookie < b.cookie; };
    std::sort(answers.begin(), answers.end(), by_cookie);
    EXPECT_EQ(answers, requests);
    // Each answer is notified once, just after it is posted: the last
    // notification may still be on its way once the last answer is seen.
    const uint64_t all_notified = notified + requests.size();
    EXPECT_EQ(Fake_monitor::instance().wait_for_calls(smc_id::notify, all_notified), all_notified);

    std::lock_guard g(seen.lock);
    ASSERT_EQ(seen.sync.size(), 2u);  // 0x99 in part 2 is dropped
    EXPECT_EQ(seen.sync[0].second, replies[0]);
    EXPECT_EQ(seen.sync[1].second, replies[2]);
    ASSERT_EQ(seen.async.size(), 7u);
    for (const auto &a : seen.async)
        EXPECT_GT(a.first, seen.sync[1].first);
}

TEST_F(Dispatcher, HandlerWithoutPostReplyIsNotAnswered)
{
    rig_.post(0, {numbered_entry(1, cmd_silent), numbered_entry(2)});
    rig_.interrupt();
    const auto answers = rig_.answers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], numbered_entry(2));
    EXPECT_TRUE(rig_.answers(1, std::chrono::milliseconds(50)).empty());
}

TEST_F(Dispatcher, PartIsIgnoredUntilItsHeaderIsSound)
{
    // The gate's build identification lies over part 0's header until the
    // normal world writes it again.
    portico::write_build_identification(rig_.memory().base());
    {
        Stdout_capture out;
        rig_.interrupt();
        ASSERT_TRUE(out.wait_for("queue 0: slot count"));
        rig_.interrupt();
        EXPECT_TRUE(rig_.answers(1, std::chrono::milliseconds(50)).empty());
        EXPECT_EQ(out.count("queue 0"), 1u) << out.text();
    }
    rig_.memory().set_count(0, 16);
    rig_.memory().set_producer(0, 0);
    rig_.post(0, {numbered_entry(3)});
    rig_.interrupt();
    const auto answers = rig_.answers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], numbered_entry(3));
}

TEST_F(Dispatcher, AnswerIsDroppedWhenPartOneIsUnusable)
{
    rig_.memory().set_count(1, 0);
    const uint64_t notified = Fake_monitor::instance().calls(smc_id::notify);
    Stdout_capture out;
    rig_.post(0, {numbered_entry(4)});
    rig_.interrupt();
    ASSERT_TRUE(out.wait_for("answer to command 0x47 dropped")) << out.text();
    EXPECT_EQ(out.count("queue 1: slot count 0"), 1u);
    EXPECT_EQ(Fake_monitor::instance().calls(smc_id::notify), notified);
    EXPECT_EQ(rig_.memory().producer(1), 0u);
}

// Every notification follows its own post: the normal world, when notified,
// finds exactly one more entry than at the previous notification.
TEST_F(Dispatcher, NotificationsFollowPostingOrder)
{
    const uint64_t count = nq::max_slot_count(Dispatch_rig::part_size);
    std::mutex lock;
    std::vector<uint64_t> seen_producer;
    Fake_monitor::instance().on(smc_id::notify, [&](const auto &, auto &) {
        const uint64_t p = rig_.memory().producer(1);
        std::this_thread::yield();  // a wider window for a post that would overtake
        std::lock_guard g(lock);
        seen_producer.push_back(p);
    });
    constexpr int threads = 8, posts = 40;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([this, t] {
            for (int i = 0; i < posts; ++i)
                EXPECT_EQ(rig_.dispatcher().post(numbered_entry(t * posts + i)), 0);
        });
    // Workers answering requests post at the same time.
    std::vector<nq::Nq_entry> requests;
    for (uint64_t i = 0; i < 10; ++i)
        requests.push_back(numbered_entry(1000 + i));
    rig_.post(0, requests);
    rig_.interrupt();
    for (auto &p : posters)
        p.join();
    const size_t total = threads * posts + requests.size();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard g(lock);
            if (seen_producer.size() == total)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Fake_monitor::instance().on(smc_id::notify, nullptr);
    std::lock_guard g(lock);
    ASSERT_EQ(seen_producer.size(), total);
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(seen_producer[i], (i + 1) % count) << i;
}

// Holds each worker that runs it until the test lets them all go.
struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    unsigned started = 0;
    bool released = false;
};
Hold hold;

constexpr uint64_t cmd_blocking = 0x46;

void blocking_handler(nq::Nq_entry *)
{
    std::unique_lock g(hold.lock);
    ++hold.started;
    hold.changed.notify_all();
    hold.changed.wait(g, [] { return hold.released; });
}

// With the workers held, a round takes only what the backlog holds; the rest
// stays in the ring, and is taken without a new interrupt once room is free.
TEST(Dispatcher_backlog, FullBacklogLeavesRequestsInTheRing)
{
    Fake_monitor::instance();
    Dispatch_rig rig(2);
    rig.dispatcher().add_async_handler({cmd_blocking, 1, blocking_handler});
    std::vector<nq::Nq_entry> burst;
    for (uint64_t i = 0; i < 15; ++i)
        burst.push_back(numbered_entry(i, cmd_blocking));
    rig.post(0, burst);
    rig.interrupt();
    {
        std::unique_lock g(hold.lock);
        ASSERT_TRUE(hold.changed.wait_for(g, std::chrono::seconds(10), [] { return hold.started == 4; }));
    }
    for (int i = 0; i < 1000 && rig.pool().backlog() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.interrupt();  // one more round finds the backlog still full
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.pool().backlog(), 2u);
    {
        std::lock_guard g(hold.lock);
        EXPECT_EQ(hold.started, 4u);
        hold.released = true;
    }
    hold.changed.notify_all();
    const auto answers = rig.answers(15);
    ASSERT_EQ(answers.size(), 15u);
    std::vector<uint64_t> numbers;
    for (const auto &a : answers)
        numbers.push_back(a.sub_command);
    std::sort(numbers.begin(), numbers.end());
    for (uint64_t i = 0; i < 15; ++i)
        EXPECT_EQ(numbers[i], i);
}

}  // namespace
