// The gate's four services called directly: opcodes, replies and refusals,
// and the gate's own requests in part 1 with the normal world's replies.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "direct_call.h"
#include "dispatch_rig.h"
#include "fake_monitor.h"
#include "platform/ipc.h"
#include "ree_request.h"
#include "server_thread.h"
#include "smc_call.h"
#include "startup_status.h"
#include "stdout_capture.h"
#include "tz_drm_server.h"
#include "tz_msg_server.h"
#include "tz_reetime_server.h"
#include "tz_vfs_server.h"
#include "vkvfs/window.h"

namespace {

using namespace gate_test;
using portico::Service;
using portico::service_thread;
namespace smc_id = portico::smc_id;

// The label for an unknown opcode, an empty request, and a request to the normal world before the
// queues exist.
constexpr int unsupported = -38;

// The dispatcher the services under test post through.
portico::Nq_dispatcher *current = nullptr;
// Handed to the services as a function. It does not check the pointer, so current has to be set
// before a service posts anything.
portico::Nq_dispatcher &current_dispatcher()
{
    return *current;
}

// Only sub-command 8 offers a file-service window in these tests; pa and size describe it.
nq::Nq_entry trigger(uint64_t sub, uint64_t pa, uint64_t size)
{
    nq::Nq_entry e;
    e.command = nq::trigger;
    e.sub_command = sub;
    e.param0 = pa;
    e.param1 = size;
    return e;
}

TEST(TZ_vfs, WindowIsHandedOutOnceKnownAndNeverMoves)
{
    svc_fakes::Scripted_service key("TZ_key", [](const auto &, auto &) { return 0; });
    portico::TZ_vfs_server vfs(service_thread(Service::vfs));
    // Until a window is known the answer is label 19 with no words, and asking again changes
    // nothing.
    EXPECT_EQ(call_direct(vfs, {1}).label, 19);
    EXPECT_TRUE(call_direct(vfs, {1}).words.empty());

    // Above 4 GiB, so the reply has a high address word other than 0: 0x140000000 is sent as
    // 0x40000000 and 0x1.
    const uint64_t pa = 0x140000000;
    {
        Stdout_capture out;
        // Sub-command 7 is passed over without an error. The other three are refused, for a size
        // one byte too small, an address in the middle of a page, and a size that does not fit 32
        // bits, hence three lines.
        for (auto e : {trigger(7, pa, vkvfs::window_min), trigger(8, pa, vkvfs::window_min - 1),
                       trigger(8, pa + 0x800, vkvfs::window_min), trigger(8, pa, uint64_t{1} << 32)})
            portico::handle_trigger_request(&e);
        EXPECT_EQ(out.count("<err>file-service memory refused"), 3u) << out.text();
        EXPECT_EQ(call_direct(vfs, {1}).label, 19);
        // The key service hears nothing of a refused window.
        EXPECT_TRUE(key.requests().empty());
    }
    Stdout_capture out;
    auto given = trigger(8, pa, vkvfs::window_min);
    portico::handle_trigger_request(&given);
    const Reply r = call_direct(vfs, {1});
    EXPECT_EQ(r.label, 0);
    EXPECT_EQ(r.words, (std::vector<uint32_t>{0x40000000, 0x1, vkvfs::window_min, 0}));
    EXPECT_EQ(key.requests(), (std::vector<std::vector<uint32_t>>{{0xfead}}));
    EXPECT_EQ(out.count("trigger start\n"), 1u);
    EXPECT_EQ(out.count("trigger end\n"), 1u);

    // Every task keeps its first mapping, so a second address is not taken.
    auto moved = trigger(8, pa + 0x100000, vkvfs::window_min);
    portico::handle_trigger_request(&moved);
    EXPECT_EQ(out.count("<err>file-service memory already set"), 1u) << out.text();
    EXPECT_EQ(call_direct(vfs, {1}).words, r.words);
    // The key service is told a second time, although the window stays where it was.
    EXPECT_EQ(key.requests().size(), 2u);
}

TEST(Services, UnknownAndEmptyRequestsAreRefused)
{
    portico::TZ_vfs_server vfs(service_thread(Service::vfs));
    portico::TZ_msg_server msg;
    portico::TZ_drm_server drm;
    struct Case {
        plat::Server_object *server;
        std::vector<uint32_t> request;
    } cases[] = {
        {&vfs, {}}, {&vfs, {3}}, {&msg, {}}, {&msg, {0x46}}, {&drm, {}}, {&drm, {0x0601}},  // opcode 6
    };
    for (const auto &c : cases) {
        // A refusal carries no words, so a caller has to look at the label before reading a reply.
        const Reply r = call_direct(*c.server, c.request);
        EXPECT_EQ(r.label, unsupported) << c.request.size();
        EXPECT_TRUE(r.words.empty());
    }
}

TEST(Ree_requests, BeforeTheQueuesExistTheyAreRefused)
{
    current = new portico::Nq_dispatcher;  // serves for the rest of the process
    portico::TZ_vfs_server vfs(service_thread(Service::vfs), current_dispatcher);
    portico::TZ_reetime_server time(service_thread(Service::reetime), current_dispatcher);
    // The second call checks that a refused request leaves nothing behind that would block or
    // change the next one.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call_direct(vfs, {2}).label, unsupported);
        EXPECT_EQ(call_direct(time, {1}).label, unsupported);
    }
}

// The test thread plays the normal world. A service call blocks until its reply is in, so each
// test runs it in a second thread, takes the request from part 1 and posts the reply in part 2.
class Ree_round_trip : public testing::Test {
protected:
    void SetUp() override
    {
        Fake_monitor::instance();
        current = &rig_.dispatcher();
        // Without this handler a reply would be taken from the ring but wake no waiting service.
        rig_.dispatcher().add_sync_handler({nq::ree_reply, 0, portico::handle_ree_reply});
    }
    // The gate's request in part 1.
    nq::Nq_entry request()
    {
        const auto got = rig_.answers(1);
        EXPECT_EQ(got.size(), 1u);
        // After a failed wait an empty entry is returned, so the test reports the failure and does
        // not read past the list.
        return got.empty() ? nq::Nq_entry{} : got[0];
    }
    void reply(uint64_t sub, uint64_t cookie, uint64_t p1 = 0, uint64_t p2 = 0)
    {
        nq::Nq_entry e;
        e.command = nq::ree_reply;
        e.sub_command = sub;
        e.cookie = cookie;
        e.param1 = p1;
        e.param2 = p2;
        // The entry has to be in the ring before the interrupt, which makes the gate look at it.
        rig_.post(2, {e});
        rig_.interrupt();
    }
    Dispatch_rig rig_;
};

TEST_F(Ree_round_trip, TimeRequestWaitsForItsOwnReply)
{
    portico::TZ_reetime_server time(service_thread(Service::reetime), current_dispatcher);
    // The request word is widened with its sign: 0xFFFFFFFF becomes a param0 of all ones. An empty
    // request counts as 0.
    struct Case {
        std::vector<uint32_t> request;
        uint64_t param0;
    } cases[] = {{{1}, 1}, {{}, 0}, {{0xFFFFFFFF}, ~uint64_t{0}}};
    for (const auto &c : cases) {
        auto answer = std::async(std::launch::async, [&] { return call_direct(time, c.request); });
        const nq::Nq_entry e = request();
        EXPECT_EQ(e.command, nq::ree_reply);
        EXPECT_EQ(e.sub_command, nq::sub_ree_time);
        EXPECT_EQ(e.param0, c.param0);
        // A reply of another request, or of the other service, does not end it.
        reply(nq::sub_ree_time, e.cookie + 1, 1, 1);
        reply(nq::sub_doorbell, e.cookie);
        // Both replies above miss in one field, the first in the cookie and the second in the
        // sub-command, so the call must still be waiting.
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        // The reply's param1 and param2 are cut to their low 32 bits, which leaves 5 and 7.
        reply(nq::sub_ree_time, e.cookie, 0x100000005, 0x200000007);
        const Reply r = answer.get();
        EXPECT_EQ(r.label, 0);
        EXPECT_EQ(r.words, (std::vector<uint32_t>{5, 7}));
    }
}

TEST_F(Ree_round_trip, DoorbellWaitsForItsReply)
{
    portico::TZ_vfs_server vfs(service_thread(Service::vfs), current_dispatcher);
    // In the first round the stale reply carries cookie 0, so a doorbell may not use 0 as its
    // cookie.
    uint64_t previous = 0;
    for (int i = 0; i < 3; ++i) {
        auto answer = std::async(std::launch::async, [&] { return call_direct(vfs, {2}); });
        const nq::Nq_entry e = request();
        EXPECT_EQ(e.sub_command, nq::sub_doorbell);
        EXPECT_NE(e.cookie, previous);
        // A repeated reply of the previous doorbell is stale.
        reply(nq::sub_doorbell, previous);
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        reply(nq::sub_doorbell, e.cookie);
        const Reply r = answer.get();
        EXPECT_EQ(r.label, 0);
        EXPECT_EQ(r.words, (std::vector<uint32_t>{0}));
        previous = e.cookie;
    }
}

// Status words arrive at the main thread, which is this test's thread.
TEST(TZ_msg, StatusWordsReachTheMainThreadWhileStartUpRuns)
{
    portico::TZ_msg_server msg;
    struct Case {
        std::vector<uint32_t> request;
        // 0x41 passes on its second word, or 0 if there is none, while 0x42 to 0x44 each stand for
        // a fixed status.
        uint32_t status;
    } cases[] = {
        {{0x41, 0x1234}, 0x1234}, {{0x41}, 0}, {{0x42}, 0}, {{0x43}, 0xaa55}, {{0x44}, 0x55aa},
    };
    for (const auto &c : cases) {
        // The service sends the status to this thread and answers its caller after that, so the
        // call needs a thread of its own while this one waits.
        auto answer = std::async(std::launch::async, [&] { return call_direct(msg, c.request); });
        uintptr_t label = 0;
        const plat::Msgtag tag = plat::wait(&label, plat::Timeout::ms(5000));
        ASSERT_FALSE(tag.has_error());
        EXPECT_EQ(tag.words(), 1u);
        // Read straight after the wait, because the next message through this thread overwrites
        // the registers.
        EXPECT_EQ(plat::utcb().mr[0], c.status);
        const Reply r = answer.get();
        EXPECT_EQ(r.label, 0);
        EXPECT_EQ(r.words, (std::vector<uint32_t>{0}));
    }
    // After start-up nothing waits for a word: it is dropped, not sent.
    portico::close_startup_status();
    Stdout_capture out;
    // Can run in this thread only because nothing is sent any more; a send would wait for the very
    // thread that is making the call.
    const Reply late = call_direct(msg, {0x43});
    EXPECT_EQ(late.label, 0);
    EXPECT_EQ(out.count("status 0xaa55 dropped"), 1u) << out.text();
    uintptr_t label = 0;
    EXPECT_TRUE(plat::wait(&label, plat::Timeout::ms(50)).has_error());
}

TEST(TZ_msg, MonitorRequests)
{
    auto &m = Fake_monitor::instance();
    portico::TZ_msg_server msg;
    struct Case {
        std::vector<uint32_t> request;
        // The second request word chooses the call: 0 or none gives request_a, 1 gives request_b.
        // With 2 neither is made, and the reply has label 0 but no words.
        uint32_t smc;  // 0: none
        std::vector<uint32_t> reply;
    } cases[] = {
        {{0x45}, smc_id::request_a, {0}},
        {{0x45, 0}, smc_id::request_a, {0}},
        {{0x45, 1}, smc_id::request_b, {0}},
        {{0x45, 2}, 0, {}},
    };
    for (const auto &c : cases) {
        // Both counters are read, so a call to the wrong one of the two is noticed as well.
        const uint64_t a = m.calls(smc_id::request_a), b = m.calls(smc_id::request_b);
        const Reply r = call_direct(msg, c.request);
        EXPECT_EQ(r.label, 0);
        EXPECT_EQ(r.words, c.reply);
        EXPECT_EQ(m.calls(smc_id::request_a) - a, c.smc == smc_id::request_a ? 1u : 0u);
        EXPECT_EQ(m.calls(smc_id::request_b) - b, c.smc == smc_id::request_b ? 1u : 0u);
    }
}

// A "TZ_drm_int" request of bytes: length, an unused byte, then the data.
std::vector<uint32_t> drm_request(uint8_t length, std::vector<uint8_t> data)
{
    // The length is taken as given and not derived from the data, so a test can announce more or
    // fewer bytes than it sends.
    std::vector<uint8_t> bytes = {length, 0xEE};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::vector<uint32_t> words((bytes.size() + 3) / 4, 0);
    // Packs low byte first and leaves zeros in the last word: length 9 with data 3, 0x22 becomes
    // the single word 0x2203EE09.
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
    return words;
}

TEST(TZ_drm, OperationsReachTheMonitorWithTheirLines)
{
    auto &m = Fake_monitor::instance();
    portico::TZ_drm_server drm;
    struct Case {
        uint8_t opcode;
        uint32_t smc;
        // Only opcodes 1 and 2 pass on the last four data bytes. The others get the same bytes but
        // send 0.
        uint32_t second;  // the monitor's second argument
        const char *line;
    } cases[] = {
        {1, smc_id::irq_as_fiq, 0x0A0B0C0D, "Set interrupt as FIQ[end]\n"},
        {2, smc_id::irq_as_irq, 0x0A0B0C0D, "set interrupt as IRQ[end]\n"},
        {3, smc_id::trigger_sgi, 0, "trigger software interrupt [end]\n"},
        {4, smc_id::ppi_as_fiq, 0, "<err>Set PPI as FIQ[end]\n"},
        {5, smc_id::ppi_as_irq, 0, "<err>set PPI as IRQ[end]\n"},
    };
    for (const auto &c : cases) {
        Stdout_capture out;
        const Reply r =
            call_direct(drm, drm_request(9, {c.opcode, 0x21, 0x43, 0x65, 0x07, 0x0D, 0x0C, 0x0B, 0x0A}));
        EXPECT_EQ(r.label, 0);
        EXPECT_EQ(r.words, (std::vector<uint32_t>{4, 0}));
        const auto in = m.last(c.smc);
        ASSERT_TRUE(in);
        EXPECT_EQ((*in)[3], 0x07654321u);
        EXPECT_EQ((*in)[4], c.second);
        EXPECT_EQ(out.count(c.line), 1u) << out.text();
        EXPECT_EQ(out.count("TZ_drm_server opcode(" + std::to_string(c.opcode) + ") ..irq(124076833).."), 1u);
    }
}

TEST(TZ_drm, LengthsBeyondTheDataAndTheMessage)
{
    auto &m = Fake_monitor::instance();
    portico::TZ_drm_server drm;
    {
        Stdout_capture out;
        // The data starts with opcode 1, but a length of 0 means that none of it may be used.
        EXPECT_EQ(call_direct(drm, drm_request(0, {1, 2, 3})).label, unsupported);  // no data: opcode 0
        EXPECT_EQ(out.count("data_len [0]"), 1u);
    }
    {
        // 40 bytes announced: the first 32 are used.
        Stdout_capture out;
        std::vector<uint8_t> data(40, 0);
        data[0] = 3;
        data[1] = 0x11;
        EXPECT_EQ(call_direct(drm, drm_request(40, data)).label, 0);
        // The limit and the announced length appear in hex, 0x20 for 32 and 0x28 for 40. The
        // request is still carried out.
        EXPECT_EQ(out.count("<err>[ERROR] Data len more than [0x20][0x28]"), 1u) << out.text();
        EXPECT_EQ((*m.last(smc_id::trigger_sgi))[3], 0x11u);
    }
    // Bytes the message does not hold read as zero.
    EXPECT_EQ(call_direct(drm, drm_request(9, {3, 0x22})).label, 0);
    // Exactly 0x22: the three upper bytes of the number were not sent and must not be filled from
    // an earlier request.
    EXPECT_EQ((*m.last(smc_id::trigger_sgi))[3], 0x22u);
}

}  // namespace
