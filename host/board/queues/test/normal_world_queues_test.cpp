// The normal world's side of the rings against queue memory that the test
// writes and reads as the gate would.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nw_queues/normal_world_queues.h"

namespace {

namespace nq = portico::nq;
using namespace std::chrono_literals;
using nwq::Normal_world_queues;

// A 64-byte header and eight 64-byte slots, 576 bytes; a ninth slot does not fit.
constexpr uint32_t part_size = 64 + 8 * 64;

// The gate's end of the same memory. Its methods work from the header words and slots alone, so
// the tests check what is really in memory and not the class's own state.
struct Gate_view {
    std::vector<uint8_t> memory = std::vector<uint8_t>(3 * part_size);
    uint8_t *part(unsigned n) { return memory.data() + n * part_size; }
    uint64_t word(unsigned n, uint32_t off) { return nq::read_header_word(part(n), off); }
    nq::Nq_entry slot(unsigned n, uint64_t i) { return nq::read_slot(part(n), i); }
    // Posts into part 1 as the gate does.
    void post(const nq::Nq_entry &e)
    {
        // The position is read back from the header, so posting continues from the 0 that create()
        // wrote. There is no check for room: a test must post fewer entries than the ring has
        // slots before it calls notified().
        const uint64_t i = word(1, nq::off_producer);
        nq::write_slot(part(1), i, e);
        nq::write_header_word(part(1), nq::off_producer, (i + 1) % word(1, nq::off_slot_count));
    }
};

// Atomic because the drainer thread calls these functions while the test thread reads the
// counters. mode starts as all ones, which differs from the mode 1 that a test asks for.
struct Peers_seen {
    std::atomic<unsigned> irqs{0};
    std::atomic<unsigned> commands{0};
    std::atomic<uint32_t> mode{~0u};
};

// The functions keep references to seen, so it has to outlive the queues; the tests declare it
// before them.
nwq::Peers peers(Peers_seen &seen)
{
    return {[&seen] { ++seen.irqs; }, [&seen] { ++seen.commands; },
            [&seen](uint32_t mode) {
                seen.mode = mode;
                return nw::Ree_time{77, 88};
            }};
}

// Polls each millisecond for about 10 s at most, for results of the drainer thread, which does not
// signal the test.
template <class Ready>
bool eventually(Ready ready)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Normal_world_queues, RefusesCountsThatDoNotFitOrCouldOverrunPartOne)
{
    // The first case is the smallest that fits 4 requests. {8, 8, 8} fails as 8 < 8 + 2, {4, 5, 3}
    // as 5 < 4 + 2, {4, 6, 2} for its two reply slots, and {4, 9, 3} because nine slots exceed the
    // part.
    struct Case {
        nwq::Ring_counts counts;
        bool made;
    } cases[] = {
        {{4, 6, 3}, true},  {{8, 8, 8}, false}, {{0, 6, 3}, false},
        {{4, 5, 3}, false}, {{4, 6, 2}, false}, {{4, 9, 3}, false},
    };
    for (const auto &c : cases) {
        Gate_view gate;
        Peers_seen seen;
        EXPECT_EQ(Normal_world_queues::create(gate.memory, c.counts, peers(seen)) != nullptr, c.made)
            << c.counts.requests << " " << c.counts.outgoing << " " << c.counts.replies;
    }
}

TEST(Normal_world_queues, HeadersAreWrittenAndPartZeroAgainOnceTheQueuesAreReady)
{
    Gate_view gate;
    Peers_seen seen;
    auto nw = Normal_world_queues::create(gate.memory, {4, 6, 3}, peers(seen));
    ASSERT_NE(nw, nullptr);
    EXPECT_EQ(gate.word(0, nq::off_slot_count), 4u);
    EXPECT_EQ(gate.word(1, nq::off_slot_count), 6u);
    EXPECT_EQ(gate.word(2, nq::off_slot_count), 3u);
    // queues_ready() has not run, so this waits its full 10 ms.
    EXPECT_FALSE(nw->wait_ready(10ms));
    // Overwrites the header words too, so the values checked below must have been written again.
    std::fill_n(gate.part(0), nq::build_id_end, 'x');  // the gate's build identification
    nw->queues_ready();
    EXPECT_TRUE(nw->wait_ready(0ms));
    EXPECT_EQ(gate.word(0, nq::off_slot_count), 4u);
    EXPECT_EQ(gate.word(0, nq::off_producer), 0u);
}

TEST(Normal_world_queues, AnswersTheGatesRequestsInPartTwo)
{
    Gate_view gate;
    Peers_seen seen;
    auto nw = Normal_world_queues::create(gate.memory, {4, 6, 3}, peers(seen));
    nq::Nq_entry time{nq::ree_reply, nq::sub_ree_time, 0x100000001, 1};
    nq::Nq_entry doorbell{nq::ree_reply, nq::sub_doorbell, 0x200000001};
    gate.post(time);
    gate.post(doorbell);
    gate.post({nq::ree_reply, 9, 0x300000001});  // no such request: no reply
    nw->notified();
    // The drainer moves the producer index after filling a slot, so at 2 both replies can be read.
    ASSERT_TRUE(eventually([&] { return gate.word(2, nq::off_producer) == 2; }));
    const nq::Nq_entry t = gate.slot(2, 0);
    EXPECT_EQ(t.command, nq::ree_reply);
    EXPECT_EQ(t.sub_command, nq::sub_ree_time);
    EXPECT_EQ(t.cookie, time.cookie);
    EXPECT_EQ(t.param1, 77u);
    EXPECT_EQ(t.param2, 88u);
    EXPECT_EQ(seen.mode, 1u);
    const nq::Nq_entry d = gate.slot(2, 1);
    EXPECT_EQ(d.sub_command, nq::sub_doorbell);
    EXPECT_EQ(d.cookie, doorbell.cookie);
    EXPECT_EQ(seen.commands, 1u);
    EXPECT_EQ(seen.irqs, 2u);
}

TEST(Normal_world_queues, RequestsWaitForRoomAndTheirAnswers)
{
    Gate_view gate;
    Peers_seen seen;
    auto nw = Normal_world_queues::create(gate.memory, {4, 6, 3}, peers(seen));
    std::vector<uint64_t> cookies;
    for (uint64_t i = 0; i < 3; ++i) {
        const auto c = nw->post({nq::config, i}, 1s);
        ASSERT_TRUE(c);
        cookies.push_back(*c);
    }
    EXPECT_EQ(gate.word(0, nq::off_producer), 3u);
    EXPECT_EQ(seen.irqs, 3u);
    // A fourth would fill the ring, which the gate could not tell from empty.
    EXPECT_FALSE(nw->post({nq::config, 3}, 20ms));
    // A request read back from its slot carries its cookie and can serve as its own answer.
    // Answering the second one first shows that order does not matter.
    nq::Nq_entry answer = gate.slot(0, 1);
    gate.post(answer);
    // Dropped without freeing room: after the drain two requests are unanswered, not one.
    gate.post({nq::config, 0, 0xdead});  // not a request of ours
    nw->notified();
    const auto got = nw->wait_answer(cookies[1], 10s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, answer);
    // The entry is gone, so this fails at once; cookies[0] on the next line is still open and
    // waits its full 20 ms.
    EXPECT_FALSE(nw->wait_answer(cookies[1], 0ms));  // taken once
    EXPECT_FALSE(nw->wait_answer(cookies[0], 20ms));
    // One answer made one place: 2 unanswered + 1 < 4.
    EXPECT_TRUE(nw->post({nq::config, 3}, 1s));
}

}  // namespace

// An answer with a completion goes to it, once, in the notification that
// brings it; it is not kept for a wait, and its room in the ring is free again.
TEST(Normal_world_queues, AnAnswerWithACompletionGoesToItInTheNotification)
{
    // Two request slots leave room for a single unanswered request, so the last post succeeds only
    // if the first answer freed its place.
    Gate_view gate;
    Peers_seen seen;
    auto nw = Normal_world_queues::create(gate.memory, {2, 4, 3}, peers(seen));
    std::vector<nq::Nq_entry> completed;
    // Called inside notified() on this thread, so the vector needs no lock.
    const auto cookie = nw->post({nq::config, 5}, 1s, [&](const nq::Nq_entry &e) { completed.push_back(e); });
    ASSERT_TRUE(cookie);
    const nq::Nq_entry answer = gate.slot(0, 0);
    gate.post(answer);
    gate.post(answer);  // answered twice: the second is not a request of ours
    nw->notified();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], answer);
    EXPECT_FALSE(nw->wait_answer(*cookie, 0ms));
    EXPECT_TRUE(nw->post({nq::config, 6}, 20ms)) << "the ring has room again";
}
