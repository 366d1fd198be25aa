// IPC inside one task: calls through the server framework, timeouts,
// rendezvous sends, no reply, thread IPC, message limits, revocation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/dataspace.h"
#include "platform/runtime_error.h"
#include "test_server.h"

namespace {

using namespace plat;
using namespace plat_test;

constexpr auto short_wait = Timeout::ms(50);

// Echo server: answers label = request label + 1 with the words it got.
class Echo : public ::testing::Test {
protected:
    Fn_object echo{[](Msg_stream &ios) {
        unsigned n = ios.tag().words();
        for (unsigned i = 0; i < n; ++i)
            ios.put_u32(ios.get_u32());
        return ios.label() + 1;
    }};
    Cap gate;
    Server_thread server{[this](Registry &r) { gate = r.register_obj(&echo); }};
};

TEST_F(Echo, CallAnswersAndWordsPastTheCountReadZero)
{
    Utcb &u = utcb();
    for (unsigned i = 0; i < 64; ++i)
        u.mr[i] = 0xDEAD0000 + i;
    u.mr[0] = 10;
    u.mr[1] = 20;
    Msgtag t = call(gate, Msgtag(41, 2));
    ASSERT_FALSE(t.has_error());
    EXPECT_EQ(t.label(), 42);
    EXPECT_EQ(t.words(), 2u);
    EXPECT_EQ(u.mr[0], 10u);
    EXPECT_EQ(u.mr[1], 20u);
    for (unsigned i = 2; i < 64; ++i)
        EXPECT_EQ(u.mr[i], 0u) << i;
}

TEST_F(Echo, MessageLongerThan252BytesFails)
{
    Msgtag t = call(gate, Msgtag(0, 64));
    EXPECT_EQ(result(t), ipc_failure(ipc_err::msg_cut));
    EXPECT_EQ(result(call(gate, Msgtag(0, 1))), 1);  // the server goes on
}

TEST_F(Echo, CapItemWithoutWindowFailsForTheCaller)
{
    // The server's loop has windows; a reply item needs one at the caller.
    Fn_object giver{[](Msg_stream &ios) {
        static Cap ds = [] {
            Cap c = cap_alloc();
            mem_alloc(10, c);
            return c;
        }();
        ios.put_cap(ds, rights::rw);
        return 0;
    }};
    Cap g2;
    Server_thread s2{[&](Registry &r) { g2 = r.register_obj(&giver); }};
    EXPECT_EQ(result(call(g2, Msgtag(0, 0))), ipc_failure(ipc_err::msg_cut));
    Cap slot = cap_alloc();
    set_rcv_cap(slot);
    Msgtag t = call(g2, Msgtag(0, 0));
    ASSERT_EQ(result(t), 0);
    EXPECT_EQ(t.items(), 1u);
    EXPECT_EQ(ds_size(slot), 10u);
    cap_release(slot);
}

TEST_F(Echo, DeletedGateFailsForEveryHolder)
{
    Cap copy = cap_alloc();
    // A second holder in this task: the gate sent to ourselves as an item.
    Fn_object give{[&](Msg_stream &ios) {
        ios.put_cap(gate, rights::all);
        return 0;
    }};
    Cap g2;
    Server_thread s2{[&](Registry &r) { g2 = r.register_obj(&give); }};
    set_rcv_cap(copy);
    ASSERT_EQ(result(call(g2, Msgtag(0, 0))), 0);
    EXPECT_EQ(result(call(copy, Msgtag(1, 0))), 2);
    cap_release(gate);
    EXPECT_EQ(result(call(gate, Msgtag(1, 0))), -2004);
    EXPECT_EQ(result(call(copy, Msgtag(1, 0))), -2004);
    cap_release(copy);
}

class Behaviour : public ::testing::Test {
protected:
    std::atomic<int> seen{0};
    Fn_object quiet{[this](Msg_stream &) {
        ++seen;
        return no_reply;
    }};
    Fn_object thrower{[](Msg_stream &) -> int { throw Runtime_error(-12, "out of slots"); }};
    Cap quiet_gate, thrower_gate;
    Server_thread server{[this](Registry &r) {
        quiet_gate = r.register_obj(&quiet);
        thrower_gate = r.register_obj(&thrower);
    }};
};

TEST_F(Behaviour, NoReplyLeavesTheCallerWaiting)
{
    Msgtag t = call(quiet_gate, Msgtag(0, 0), {Timeout::never(), short_wait});
    EXPECT_EQ(result(t), ipc_failure(ipc_err::rcv_timeout));
    EXPECT_EQ(seen, 1);
    // The server thread is free for the next message.
    t = call(quiet_gate, Msgtag(0, 0), {Timeout::never(), short_wait});
    EXPECT_EQ(seen, 2);
}

TEST_F(Behaviour, RuntimeErrorIsAnsweredWithItsCode)
{
    EXPECT_EQ(result(call(thrower_gate, Msgtag(0, 0))), -12);
}

TEST(Ipc, UnknownGateLabelIsAnsweredMinusTwo)
{
    Cap gate = cap_alloc();
    Server_thread s{
        [&](Registry &) { factory_create_gate(env().factory(), gate, this_thread_cap(), 0x1234); }};
    EXPECT_EQ(result(call(gate, Msgtag(0, 0))), no_such_object);
    cap_release(gate);
}

TEST(Ipc, ReceiveTimeout)
{
    std::thread([] {
        uintptr_t label;
        Msgtag t = wait(&label, short_wait);
        EXPECT_EQ(ipc_error(t), ipc_err::rcv_timeout);
    }).join();
}

// A gate bound to a thread that is not receiving.
struct Idle_gate {
    Cap gate = cap_alloc();
    Idle_gate() { factory_create_gate(env().factory(), gate, this_thread_cap(), 1); }
    ~Idle_gate() { cap_release(gate); }
};

TEST(Ipc, SendTimeoutDeliversNothing)
{
    Idle_gate g;
    std::thread([&] {
        utcb().mr[0] = 5;
        Msgtag t = send(g.gate, Msgtag(0, 1), short_wait);
        EXPECT_EQ(ipc_error(t), ipc_err::snd_timeout);
    }).join();
    uintptr_t label;
    EXPECT_EQ(ipc_error(wait(&label, short_wait)), ipc_err::rcv_timeout);
}

TEST(Ipc, SendReturnsOnlyOnceTheReceiverTookTheMessage)
{
    Idle_gate g;
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        utcb().mr[0] = 99;
        EXPECT_FALSE(send(g.gate, Msgtag(3, 1)).has_error());
        sent = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(sent);
    uintptr_t label = 0;
    Msgtag t = wait(&label);
    EXPECT_EQ(t.label(), 3);
    EXPECT_EQ(label, 1u);
    EXPECT_EQ(utcb().mr[0], 99u);
    sender.join();
    EXPECT_TRUE(sent);
}

TEST(Ipc, SendToThreadCapability)
{
    std::promise<Cap> cap;
    auto f = cap.get_future();
    std::thread receiver([&] {
        cap.set_value(this_thread_cap());
        uintptr_t label = 1;
        Msgtag t = wait(&label);
        EXPECT_EQ(t.label(), 0);
        EXPECT_EQ(label, 0u);
        EXPECT_EQ(utcb().mr[0], 0xaa55u);
    });
    utcb().mr[0] = 0xaa55;
    EXPECT_FALSE(send(f.get(), Msgtag(0, 1)).has_error());
    receiver.join();
}

TEST(Ipc, SenderPidOfTheMessageReceivedLast)
{
    EXPECT_EQ(std::async(std::launch::async, [] { return sender_pid(); }).get(), -1);  // nothing received yet
    Idle_gate g;
    std::thread sender([&] {
        EXPECT_EQ(result(call(g.gate, Msgtag(0, 0))), 0);
        EXPECT_FALSE(send(g.gate, Msgtag(0, 0)).has_error());
    });
    uintptr_t label;
    ASSERT_FALSE(wait(&label).has_error());  // the call
    EXPECT_EQ(sender_pid(), ::getpid());
    ASSERT_FALSE(reply_and_wait(Msgtag(0, 0), &label).has_error());  // the send
    EXPECT_EQ(sender_pid(), ::getpid());
    sender.join();
    EXPECT_EQ(ipc_error(wait(&label, short_wait)), ipc_err::rcv_timeout);
    EXPECT_EQ(sender_pid(), -1);
}

TEST(Ipc, ReplyToACallerThatGaveUpIsDropped)
{
    Idle_gate g;
    std::thread caller([&] {
        EXPECT_EQ(ipc_error(call(g.gate, Msgtag(0, 0), {Timeout::never(), Timeout::ms(10)})),
                  ipc_err::rcv_timeout);
    });
    uintptr_t label;
    ASSERT_FALSE(wait(&label).has_error());
    caller.join();
    EXPECT_TRUE(reply(Msgtag(0, 0)).has_error());
}

// A caller keeps its reply channel from one call on a gate to the next; a
// call that gave up leaves none behind that its late answer could reach.
TEST(Ipc, LateReplyNeverAnswersTheNextCallOnTheGate)
{
    Idle_gate g;
    std::promise<void> gave_up;
    std::thread caller([&] {
        EXPECT_EQ(ipc_error(call(g.gate, Msgtag(0, 0), {Timeout::never(), Timeout::ms(10)})),
                  ipc_err::rcv_timeout);
        gave_up.set_value();
        Msgtag t = call(g.gate, Msgtag(0, 0));
        EXPECT_EQ(result(t), 0);
        EXPECT_EQ(utcb().mr[0], 222u);
    });
    uintptr_t label;
    ASSERT_FALSE(wait(&label).has_error());
    gave_up.get_future().wait();
    utcb().mr[0] = 111;
    EXPECT_TRUE(reply(Msgtag(0, 1)).has_error());
    ASSERT_FALSE(wait(&label).has_error());
    utcb().mr[0] = 222;
    EXPECT_FALSE(reply(Msgtag(0, 1)).has_error());
    caller.join();
}

// A timed send keeps its acknowledgement channel too; a message that is
// dropped untaken because the gate went away still fails at once.
TEST(Ipc, MessageDroppedUntakenFailsOnAKeptChannel)
{
    auto g = std::make_unique<Idle_gate>();
    const auto bound = Timeout::ms(20000);
    std::promise<void> second_sent;
    std::thread sender([&] {
        EXPECT_FALSE(send(g->gate, Msgtag(0, 0), bound).has_error());
        second_sent.set_value();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ipc_error(send(g->gate, Msgtag(0, 0), bound)), ipc_err::not_existent);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    });
    uintptr_t label;
    ASSERT_FALSE(wait(&label).has_error());
    second_sent.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the second message is queued
    g.reset();
    sender.join();
}

// The channels kept for calls on a gate are closed with the gate.
TEST(Ipc, KeptChannelsGoWithTheirGate)
{
    std::atomic<bool> stop{false};
    std::atomic<int> replied{0};
    std::promise<Cap> thread_cap;
    std::thread server([&] {
        thread_cap.set_value(this_thread_cap());
        uintptr_t label;
        while (!stop)
            if (!wait(&label, short_wait).has_error()) {
                reply(Msgtag(0, 0));
                replied.fetch_add(1);
            }
    });
    const Cap server_cap = thread_cap.get_future().get();
    const int before = open_fds();
    Cap gate = cap_alloc();
    ASSERT_FALSE(factory_create_gate(env().factory(), gate, server_cap, 1).has_error());
    int answered = 0;
    for (const Timeouts t : {Timeouts{}, Timeouts{Timeout::ms(20000), Timeout::ms(20000)}})
        for (int i = 0; i < 3; ++i) {
            const bool ok = result(call(gate, Msgtag(0, 0), t)) == 0;
            EXPECT_TRUE(ok);
            answered += ok;
        }
    cap_release(gate);
    // The server lets go of its copy of the caller's channel only after the
    // reply has gone: count once its last reply has returned.
    while (replied.load() < answered)
        std::this_thread::yield();
    EXPECT_EQ(open_fds(), before);
    stop = true;
    server.join();
}

}  // namespace
