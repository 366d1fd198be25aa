// The secure-monitor call object, task operations and kernel-published words,
// with a kernel in this process and over a task's kernel channel.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/error_codes.h"
#include "platform/kernel.h"
#include "platform/kernel_page.h"
#include "platform/kernel_server.h"
#include "platform/task_ops.h"
#include "portico/smc_call_form.h"
#include "test_server.h"

namespace {

using namespace plat;
using namespace plat_test;

// Checks the path of monitor calls, log transforms and kernel-published words against a fake
// monitor that records what it was given. The Local_kernel fixture installs the fake in this
// process for one test at a time; the channel tests put it behind a Kernel_server on a server
// thread and let a separate peer task call it. Results come back in the message registers, so the
// local tests read utcb().mr straight after a call, before anything else can overwrite it. The
// page tests go the other way: they write words into a kernel page and read them back here or in
// the peer.
constexpr uint32_t entropy_fn = 0xB2000032;

// A monitor that echoes its inputs and can be made to fail.
class Fake_kernel : public Kernel_services {
public:
    // A default reply means success. The first member is the result and the second an IPC error,
    // which reaches the caller as -2000 minus the error.
    Kernel_reply create_result{};
    Kernel_reply smc_result{};
    // Holds the inputs of the latest call only; a test clears it to show that a later call did not
    // arrive.
    Smc_in last_in{};
    std::vector<uint8_t> key;

    Kernel_reply create_smc() override { return create_result; }
    Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        last_in = in;
        // Each output word gets a value of its own, so a shifted or missing register shows: word 8
        // must read 0x108.
        for (unsigned i = 0; i < out.size(); ++i)
            out[i] = 0x100 + i;
        // Replaces the 0x104 written by the loop. The words from index 2 on are the function id
        // and the two arguments, so a wrong one among them changes the result.
        out[4] = in[2] ^ in[3] ^ in[4];
        return smc_result;
    }
    Kernel_reply log_transform(std::span<const uint8_t> in, std::span<uint8_t> out) override
    {
        // The loop is bounded by the input alone, so out must be at least as long as in.
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<uint8_t>(in[i] ^ 0xFF);
        return {};
    }
    Kernel_reply set_log_key(std::span<const uint8_t> k) override
    {
        key.assign(k.begin(), k.end());
        return {};
    }
};

class Local_kernel : public ::testing::Test {
protected:
    Fake_kernel k;
    // The kernel is installed by pointer and stays owned by the fixture, which outlives the test
    // body.
    void SetUp() override { set_local_kernel(&k); }
    // Without this the pointer would dangle once the fixture is gone, and
    // WithoutAKernelRequestsFail would still find a kernel.
    void TearDown() override { set_local_kernel(nullptr); }

    // The call form: three counted words, MR3/MR4 written all the same.
    Msgtag smc_call(Cap obj, uint32_t fn, uint32_t a1, uint32_t a2)
    {
        return portico::smc_invoke(obj, portico::smc_flexpage_none, fn, a1, a2);
    }
};

TEST_F(Local_kernel, CallReadsFiveWordsAndReturnsNine)
{
    Cap obj = cap_alloc();
    ASSERT_EQ(result(factory_create_smc(env().factory(), obj)), 0);
    Msgtag t = smc_call(obj, entropy_fn, 0x11, 0x22);
    ASSERT_EQ(result(t), 0);
    EXPECT_EQ(k.last_in[1], 0x310u);
    EXPECT_EQ(k.last_in[3], 0x11u);
    EXPECT_EQ(k.last_in[4], 0x22u);
    // 0x11 ^ 0x22 is 0x33, and 0xB2000032 ^ 0x33 gives 0xB2000001.
    EXPECT_EQ(utcb().mr[4], entropy_fn ^ 0x11 ^ 0x22);
    EXPECT_EQ(utcb().mr[8], 0x108u);
    cap_release(obj);
}

// A factory limited to some function ids makes objects that call only those;
// any other id is refused before it reaches the monitor.
TEST_F(Local_kernel, LimitedFactorysObjectsCallOnlyItsFunctions)
{
    constexpr uint32_t other_fn = 0x82000020;
    Cap limited = cap_alloc(), obj = cap_alloc();
    ASSERT_EQ(result(factory_create_factory(env().factory(), limited, {factory_makes::smc, {entropy_fn}})),
              0);
    ASSERT_EQ(result(factory_create_smc(limited, obj)), 0);
    EXPECT_EQ(result(smc_call(obj, entropy_fn, 1, 2)), 0);
    EXPECT_EQ(utcb().mr[4], entropy_fn ^ 1 ^ 2);
    // The successful call above left entropy_fn at index 2; clearing the record makes a zero there
    // mean that smc() did not run again.
    k.last_in = {};
    EXPECT_EQ(result(smc_call(obj, other_fn, 1, 2)), err::perm);
    EXPECT_EQ(k.last_in[2], 0u) << "the monitor was not called";

    // A factory made from it allows no more ids than it does.
    Cap narrower = cap_alloc(), obj2 = cap_alloc();
    ASSERT_EQ(result(factory_create_factory(env().factory(), narrower, {factory_makes::all, {entropy_fn}})),
              0);
    Cap child = cap_alloc();
    // Asking for an id the parent lacks does not fail here. The child is made, but no id is common
    // to both lists, so making a monitor object through it is what gets refused.
    ASSERT_EQ(result(factory_create_factory(narrower, child, {factory_makes::smc, {other_fn}})), 0);
    EXPECT_EQ(result(factory_create_smc(child, obj2)), err::perm) << "no id of the child's is allowed";
    for (Cap c : {obj, limited, narrower, child, obj2})
        cap_release(c);
}

// The first two replies are what the fake answers, the two results what the caller must see. The
// call is tried only when create_result is 0.
struct Failure_case {
    const char *what;
    Kernel_reply create, call;
    int create_result, call_result;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which Local_kernel
// already brings along.
class Smc_failures : public Local_kernel, public ::testing::WithParamInterface<Failure_case> {};

TEST_P(Smc_failures, ReachTheCaller)
{
    const Failure_case &c = GetParam();
    k.create_result = c.create;
    k.smc_result = c.call;
    Cap obj = cap_alloc();
    EXPECT_EQ(result(factory_create_smc(env().factory(), obj)), c.create_result);
    if (c.create_result == 0) {
        // The fake fills its outputs even when it reports failure, so MR6 would become 0x106 if
        // they were copied back regardless of the reply.
        utcb().mr[6] = 0xCAFE;
        EXPECT_EQ(result(smc_call(obj, 0x33000000, 0, 0)), c.call_result);
        EXPECT_EQ(utcb().mr[6], 0xCAFEu);  // nothing written on failure
    }
    cap_release(obj);
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, Smc_failures,
    ::testing::Values(Failure_case{"create refused", {-16, 0}, {}, -16, 0},
                      Failure_case{"create ipc error", {0, ipc_err::not_existent}, {}, -2004, 0},
                      Failure_case{"call refused", {}, {-1, 0}, 0, -1},
                      Failure_case{"call ipc error", {}, {0, ipc_err::rcv_canceled}, 0, -2007}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so the spaces of the
        // description are replaced.
        std::string n = info.param.what;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST_F(Local_kernel, WrongProtocolOnTheObject)
{
    Cap obj = cap_alloc();
    factory_create_smc(env().factory(), obj);
    EXPECT_EQ(result(call(obj, Msgtag(0, 3))), -39);
    cap_release(obj);
}

// The field transform passes through the message registers as the kernel's
// call does (the log functions save and restore what they need); handing
// over the key leaves them alone.
TEST_F(Local_kernel, LogTransformUsesTheRegistersKeyHandOverDoesNot)
{
    Utcb &u = utcb();
    // Recognisable values, so that both a changed and an untouched register can be told apart
    // afterwards.
    for (unsigned i = 0; i < 5; ++i)
        u.mr[i] = 1000 + i;
    const uint8_t in[3] = {1, 2, 3};
    uint8_t out[3] = {};
    EXPECT_EQ(task_log_transform(in, 3, out), 0);
    EXPECT_EQ(out[0], 0xFE);
    EXPECT_EQ(out[2], 0xFC);
    EXPECT_EQ(u.mr[0], 0u);                    // the result
    EXPECT_EQ(u.mr[1], 3u);                    // the length
    // The bytes FE, FD, FC are packed lowest first. The mask drops the register's fourth byte,
    // which is not part of a three-byte field.
    EXPECT_EQ(u.mr[2] & 0xFFFFFF, 0xFCFDFEu);  // the transformed field
    for (unsigned i = 0; i < 5; ++i)
        u.mr[i] = 1000 + i;
    uint8_t key[32];
    std::memset(key, 0x42, sizeof key);
    EXPECT_EQ(task_set_log_key(key, sizeof key), 0);
    EXPECT_EQ(k.key.size(), 32u);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(u.mr[i], 1000 + i);
}

TEST(Kernel, WithoutAKernelRequestsFail)
{
    Cap obj = cap_alloc();
    // No fixture installs a kernel here, so the request ends as ipc_err::not_existent: -2000 - 4.
    EXPECT_EQ(result(factory_create_smc(env().factory(), obj)), -2004);
    // The 9 is a marker: a failed transform must leave the output as it was.
    uint8_t out[1] = {9};
    EXPECT_LT(task_log_transform("a", 1, out), 0);
    EXPECT_EQ(out[0], 9);
    cap_free(obj);
}

TEST(Kernel, PublishedWordsFollowThePage)
{
    local_kernel_page().set_log_word(3 << 2);
    local_kernel_page().set_platform_word(0x4000);
    EXPECT_EQ(kernel_log_word(), 3u << 2);
    EXPECT_EQ(kernel_platform_word(), 0x4000u);
    // Two readings may fall in the same microsecond, so equal values are accepted.
    uint64_t a = kernel_clock_us(), b = kernel_clock_us();
    EXPECT_LE(a, b);
}

TEST(Kernel, TaskReadsThePageItWasGiven)
{
    Kernel_page page;
    // Shifts bind tighter than the bitwise or, so this is 0x14 | 0x20000000.
    page.set_log_word(5 << 2 | 1u << 29);
    page.set_platform_word(0xC0);
    Start_env env;
    env.kernel_page = page.ds();
    Peer_task peer(env);
    ASSERT_EQ(peer.spawn_result(), 0);
    Msg_stream s;
    s.put_u32(peer::kernel_words);
    ASSERT_EQ(result(s.call(peer.svc(), peer::label)), 0);
    EXPECT_EQ(s.get_u32(), 5u << 2 | 1u << 29);
    EXPECT_EQ(s.get_u32(), 0xC0u);
    page.set_platform_word(0x4000);  // changes reach the running task
    s.put_u32(peer::kernel_words);
    ASSERT_EQ(result(s.call(peer.svc(), peer::label)), 0);
    // The log word comes first in the answer and has to be read off to reach the platform word.
    s.get_u32();
    EXPECT_EQ(s.get_u32(), 0x4000u);
}

// The peer task reaches this process's kernel over its kernel channel.
TEST(Kernel, ChannelCarriesMonitorCalls)
{
    // The order of declaration matters: destruction runs backwards, so the peer goes first, then
    // the server thread, and only then the Kernel_server and the fake it refers to.
    Fake_kernel k;
    Kernel_server ks(k);
    Cap channel;
    // The set-up function fills channel, which must have happened before it is copied into the
    // start environment below.
    Server_thread server{[&](Registry &r) { channel = r.register_obj(&ks); }};
    Start_env env;
    env.kernel = channel;
    Peer_task peer(env);
    ASSERT_EQ(peer.spawn_result(), 0);
    Msg_stream s;
    s.put_u32(peer::smc);
    s.put_u32(entropy_fn);
    s.put_u32(5);
    s.put_u32(6);
    ASSERT_EQ(result(s.call(peer.svc(), peer::label)), 0);
    uint32_t mr[9];
    for (auto &w : mr)
        w = s.get_u32();
    // 5 ^ 6 is 3, so the expected word is 0xB2000031.
    EXPECT_EQ(mr[4], entropy_fn ^ 5 ^ 6);
    EXPECT_EQ(mr[0], 0x100u);
    EXPECT_EQ(mr[8], 0x108u);

    k.smc_result = {0, ipc_err::snd_timeout};
    s.put_u32(peer::smc);
    // The two arguments are left out; the peer reads them past the end of the message and gets
    // zeroes.
    s.put_u32(entropy_fn);
    EXPECT_EQ(result(s.call(peer.svc(), peer::label)), -2002);
}

// A task started with a limited factory as its own keeps its function ids.
TEST(Kernel, StartRecordsFactoryKeepsItsFunctionIds)
{
    Fake_kernel k;
    Kernel_server ks(k);
    Cap channel;
    Server_thread server{[&](Registry &r) { channel = r.register_obj(&ks); }};
    Cap limited = cap_alloc();
    ASSERT_EQ(result(factory_create_factory(env().factory(), limited, {factory_makes::smc, {entropy_fn}})),
              0);
    Start_env env;
    env.kernel = channel;
    // The peer makes its monitor object through its own factory, so replacing that one capability
    // is enough to limit it.
    env.std_cap(Env_cap::factory) = limited;
    Peer_task peer(env);
    ASSERT_EQ(peer.spawn_result(), 0);
    for (uint32_t fn : {entropy_fn, 0x82000020u}) {
        Msg_stream s;
        s.put_u32(peer::smc);
        s.put_u32(fn);
        EXPECT_EQ(result(s.call(peer.svc(), peer::label)), fn == entropy_fn ? 0 : err::perm)
            << std::hex << fn;
    }
    cap_release(limited);
}

}  // namespace
