// IPC between tasks: the peer program runs as a task of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "cap_table.h"
#include "gate.h"
#include "platform/dataspace.h"
#include "platform/region.h"
#include "test_server.h"
#include "wire.h"

namespace {

using namespace plat;
using namespace plat_test;

// Runs the peer program as a separate process and drives it over IPC, checking replies, passed
// capabilities, crashes, timeouts, revoked gates and exit signals. A test typically starts a
// Peer_task, checks its spawn result and sends an operation word with arguments under peer::label.
// peer_call does this for plain words and leaves the reply in this thread's message registers, to
// be read before the next call. Where the peer must call back, a Server_thread runs the handler on
// another thread, so values cross over through atomics or a promise.
Msgtag peer_call(Cap svc, std::initializer_list<uint32_t> words, Timeouts t = {})
{
    Msg_stream s;
    for (uint32_t w : words)
        s.put_u32(w);
    Utcb &u = utcb();
    s.store(u.mr);
    return call(svc, s.out_tag(peer::label), t);
}

// Hands gate to the peer, which keeps it for its call_kept requests.
void give_gate_to_peer(const Peer_task &peer, Cap gate)
{
    Msg_stream s;
    s.put_u32(peer::keep_gate);
    s.put_cap(gate, rights::all);
    ASSERT_EQ(result(s.call(peer.svc(), peer::label)), 0);
}

TEST(Xproc, CallEchoes)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    Msgtag t = peer_call(peer.svc(), {peer::echo, 5, 6, 7});
    ASSERT_EQ(result(t), 0);
    // The operation word is not echoed, only its three arguments.
    EXPECT_EQ(t.words(), 3u);
    EXPECT_EQ(utcb().mr[0], 5u);
    EXPECT_EQ(utcb().mr[2], 7u);
    // The request's fourth word was 7; it must not show through behind a three-word reply.
    EXPECT_EQ(utcb().mr[3], 0u);
}

TEST(Xproc, TransferredGateAndDataspaceAreBothUsed)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    std::atomic<uint32_t> called_with{0};
    Fn_object callback{[&](Msg_stream &ios) {
        called_with = ios.get_u32();
        return peer::gate_answer;
    }};
    Cap gate;
    // The constructor returns only after setup has run, so gate is set from here on. The server is
    // declared after the callback and is therefore joined before the callback is destroyed.
    Server_thread server{[&](Registry &r) { gate = r.register_obj(&callback); }};
    Cap ds = cap_alloc();
    ASSERT_EQ(mem_alloc(5000, ds), 0);
    void *a = nullptr;
    ASSERT_EQ(rm_attach(&a, 5000, rm_flags::rw | rm_flags::search_addr, ds), 0);
    // Volatile, because the peer changes this memory from another process and the compiler must
    // read it again.
    auto *w = static_cast<volatile uint32_t *>(a);
    w[0] = 41;

    Msg_stream s;
    s.put_u32(peer::use_items);
    s.put_cap(gate, rights::all);
    s.put_cap(ds, rights::rw);
    Msgtag t = s.call(peer.svc(), peer::label);
    EXPECT_EQ(result(t), peer::gate_answer);
    EXPECT_EQ(called_with, 41u);
    EXPECT_EQ(w[1], 42u);  // written by the peer through its own mapping
    rm_detach(a);
    cap_release(ds);
}

TEST(Xproc, ServerCrashDuringCallFailsTheCall)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    Msgtag t = peer_call(peer.svc(), {peer::crash});
    EXPECT_TRUE(t.has_error());
    EXPECT_EQ(ipc_error(t), ipc_err::rcv_canceled);
}

// The channels a caller keeps from call to call still fail a call whose
// server dies, untimed or timed.
TEST(Xproc, ServerCrashAfterAnsweredCallsFailsTheNextCall)
{
    for (const Timeouts t : {Timeouts{}, Timeouts{Timeout::ms(20000), Timeout::ms(20000)}}) {
        Peer_task peer;
        ASSERT_EQ(peer.spawn_result(), 0);
        // Answered calls come first, so the crash hits channels already in use rather than fresh
        // ones.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(result(peer_call(peer.svc(), {peer::echo}, t)), 0);
        EXPECT_EQ(ipc_error(peer_call(peer.svc(), {peer::crash}, t)), ipc_err::rcv_canceled);
    }
}

TEST(Xproc, NoReplyKeepsTheCallerWaitingUntilItsTimeout)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    // Sending may wait forever; only the wait for the reply is bounded, at 100 ms, so the error
    // must be the receive timeout.
    EXPECT_EQ(ipc_error(peer_call(peer.svc(), {peer::no_reply}, {Timeout::never(), Timeout::ms(100)})),
              ipc_err::rcv_timeout);
    EXPECT_EQ(result(peer_call(peer.svc(), {peer::echo})), 0);
}

TEST(Xproc, DeletedGateIsRevokedForEveryHolder)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    Fn_object obj{[](Msg_stream &) { return 5; }};
    Cap gate;
    Server_thread server{[&](Registry &r) { gate = r.register_obj(&obj); }};
    give_gate_to_peer(peer, gate);
    // Shows that the peer's copy of the gate works, so the later failure can only come from the
    // deletion.
    EXPECT_EQ(result(peer_call(peer.svc(), {peer::call_kept})), 5);
    cap_release(gate);
    // -2004 is result()'s form of IPC error 4, from -2000 - 4. The peer returns the same code for
    // its own failed call.
    EXPECT_EQ(result(call(gate, Msgtag(0, 0))), -2004);
    EXPECT_EQ(result(peer_call(peer.svc(), {peer::call_kept})), -2004);
}

TEST(Xproc, SenderPidNamesTheCallingTask)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    std::atomic<int> pid{0};
    Fn_object obj{[&](Msg_stream &) {
        pid = sender_pid();
        return 5;
    }};
    Cap gate;
    Server_thread server{[&](Registry &r) { gate = r.register_obj(&obj); }};
    give_gate_to_peer(peer, gate);
    EXPECT_EQ(result(peer_call(peer.svc(), {peer::call_kept})), 5);
    EXPECT_EQ(pid, task_pid(peer.task()));
    EXPECT_NE(pid, ::getpid());
}

TEST(Xproc, GarbageOnAGateFailsOnlyTheSender)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    // Fetches the gate object behind the capability, so the test can write raw bytes to its
    // socket, past the normal message format.
    auto gate = detail::Cap_table::get().lookup_as<detail::Gate>(peer.svc());
    ASSERT_TRUE(gate);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    const char junk[] = "not a message at all";
    // Junk bytes, then junk with a descriptor the receiver must close.
    ASSERT_GT(::send(gate->send_end()->get(), junk, sizeof junk, 0), 0);
    const std::span<const uint8_t> junk_bytes(reinterpret_cast<const uint8_t *>(junk), 8);
    ASSERT_EQ(detail::send_with_fds(gate->send_end()->get(), junk_bytes, {&sv[1], 1}, 0), 0);
    ::close(sv[1]);
    char b;
    // End of file arrives only when every copy of sv[1] is closed. This process has closed its
    // own, so 0 means the receiver closed the one it got.
    EXPECT_EQ(::recv(sv[0], &b, 1, 0), 0);  // hung up: the receiver dropped it
    ::close(sv[0]);
    EXPECT_EQ(result(peer_call(peer.svc(), {peer::echo, 1})), 0);
}

TEST(Xproc, TenThousandCallsWithCapabilitiesLeakNoDescriptor)
{
    Peer_task peer;
    ASSERT_EQ(peer.spawn_result(), 0);
    Cap window = cap_alloc();
    auto one_call = [&](uint32_t i) {
        Cap ds = cap_alloc();
        mem_alloc(64, ds);
        Msg_stream s;
        s.put_u32(peer::swap_ds);
        // The size changes from call to call: i = 13 sends 5 and expects 4101 bytes, so a
        // dataspace left in the window by the previous call would be noticed.
        s.put_u32(i % 8);
        s.put_cap(ds, rights::rw);
        set_rcv_cap(window);
        Msgtag t = s.call(peer.svc(), peer::label);
        cap_release(ds);
        return t;
    };
    one_call(0);  // settles descriptors made once (the window's first dataspace)
    // Counted after the first call; a leak of even one descriptor per call would then show as
    // 10000 more.
    int before = open_fds();
    for (uint32_t i = 0; i < 10000; ++i) {
        Msgtag t = one_call(i);
        ASSERT_EQ(result(t), 0) << i;
        ASSERT_EQ(ds_size(window), 4096 + i % 8) << i;
    }
    EXPECT_EQ(open_fds(), before);
    cap_release(window);
}

TEST(Xproc, StartEnvironmentReachesTheTask)
{
    Start_env env;
    Cap ds = cap_alloc();
    mem_alloc(1, ds);
    env.caps.push_back({"memory_client_ns", ds});  // 16 characters, no NUL on the wire
    env.args = {"first", "second"};
    env.aux.push_back({aux_type_loader, {7, 8}});
    env.words = {0xAB};
    Peer_task peer(env);
    ASSERT_EQ(peer.spawn_result(), 0);
    struct Case {
        const char *name;
        uint32_t valid;
    };
    // One name is a prefix of the real one and one is longer by a character, so only an exact
    // match counts. Peer_task itself adds "svc".
    for (Case c : {Case{"memory_client_ns", 1}, Case{"memory_client", 0}, Case{"svc", 1},
                   Case{"memory_client_nsx", 0}}) {
        Msg_stream s;
        s.put_u32(peer::env_report);
        s.put_string(c.name, static_cast<uint32_t>(std::strlen(c.name)));
        ASSERT_EQ(result(s.call(peer.svc(), peer::label)), 0);
        // The reply is a stream and must be read in order: the valid flag, the argument count and
        // strings, the auxiliary values with their count, then the extra words with theirs.
        EXPECT_EQ(s.get_u32(), c.valid) << c.name;
        ASSERT_EQ(s.get_u32(), 2u);
        char a[16] = {};
        s.get_string(a, sizeof a);
        EXPECT_STREQ(a, "first");
        std::memset(a, 0, sizeof a);
        s.get_string(a, sizeof a);
        EXPECT_STREQ(a, "second");
        ASSERT_EQ(s.get_u32(), 2u);
        EXPECT_EQ(s.get_u32(), 7u);
        EXPECT_EQ(s.get_u32(), 8u);
        ASSERT_EQ(s.get_u32(), 1u);
        EXPECT_EQ(s.get_u32(), 0xABu);
    }
    cap_release(ds);
}

// The exit of a task reaches its parent gate as the parent protocol's exit signal.
class Exit_signal : public ::testing::Test {
protected:
    struct Heard {
        int label;
        uint32_t op, sig, value;
    };
    // Takes a single value, so each test can hear one exit signal; a second set_value would throw.
    std::promise<Heard> heard;
    Fn_object parent{[this](Msg_stream &ios) {
        // Braces evaluate from left to right, which keeps the three reads in stream order.
        Heard h{ios.label(), ios.get_u32(), ios.get_u32(), ios.get_u32()};
        heard.set_value(h);
        return no_reply;
    }};
    Cap parent_gate;
    // Declared last: setup writes parent_gate, which must already be constructed, and the server
    // thread is joined before the members it uses are destroyed.
    Server_thread server{[this](Registry &r) { parent_gate = r.register_obj(&parent); }};

    // Waits up to 20 seconds for the signal. Call it once per test, since a promise gives out its
    // future only once.
    Heard wait_heard()
    {
        auto f = heard.get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return f.get();
    }
};

TEST_F(Exit_signal, NormalExit)
{
    Start_env env;
    env.std_cap(Env_cap::parent) = parent_gate;
    env.args = {"exit", "3"};
    Peer_task peer(env);
    ASSERT_EQ(peer.spawn_result(), 0);
    Heard h = wait_heard();
    EXPECT_EQ(h.label, parent_protocol);
    EXPECT_EQ(h.op, 0u);
    EXPECT_EQ(h.sig, 0u);
    EXPECT_EQ(h.value, 3u);
}

TEST_F(Exit_signal, CrashIsHeardToo)
{
    Start_env env;
    env.std_cap(Env_cap::parent) = parent_gate;
    Peer_task peer(env);
    ASSERT_EQ(peer.spawn_result(), 0);
    EXPECT_TRUE(peer_call(peer.svc(), {peer::crash}).has_error());
    Heard h = wait_heard();
    EXPECT_EQ(h.label, parent_protocol);
    // A death by signal arrives as the negated signal number in an unsigned word, hence the cast:
    // SIGABRT, 6, is sent as 0xFFFFFFFA and reads as -6.
    EXPECT_EQ(static_cast<int32_t>(h.value), -SIGABRT);
}

TEST_F(Exit_signal, KillIsHeard)
{
    Start_env env;
    env.std_cap(Env_cap::parent) = parent_gate;
    Peer_task peer(env);
    ASSERT_EQ(peer.spawn_result(), 0);
    EXPECT_GT(task_pid(peer.task()), 0);
    EXPECT_EQ(task_kill(peer.task()), 0);
    EXPECT_EQ(static_cast<int32_t>(wait_heard().value), -SIGKILL);
}

TEST(Task, MissingProgramIsRefused)
{
    Cap t = cap_alloc();
    EXPECT_EQ(task_spawn(t, "/nonexistent/program", {}), -2);
    cap_free(t);
}

}  // namespace
