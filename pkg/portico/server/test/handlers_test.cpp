// The queue command handlers of the driver, client-API and configuration
// commands, against a fake loader gate, a fake driver service behind the
// driver library, the capability manager's stand-in and a non-secure
// mapping service over RAM with a secure range.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/nw_ram.h"
#include "clientapi.h"
#include "config.h"
#include "dispatch_rig.h"
#include "driver.h"
#include "fake_loader.h"
#include "fake_monitor.h"
#include "outside/capmgr_service.h"
#include "outside/mem_service.h"
#include "outside/server_thread.h"
#include "platform/env.h"
#include "platform/kernel_page.h"
#include "queue_handlers.h"
#include "server_thread.h"
#include "smc_call.h"
#include "stdout_capture.h"

namespace {

using namespace gate_test;
using Words = std::vector<std::vector<uint32_t>>;
using Lines = std::vector<std::pair<const char *, unsigned>>;
namespace smc_id = portico::smc_id;

// RAM of the tests: 64 MiB at 1 GiB; 32 MiB of it from 0x42000000 secure.
constexpr uint64_t ram_base = 0x40000000;
// The secure half runs to the end of RAM at 0x44000000, so a block that starts below this address
// and ends above it is partly secure. The cases that must be refused are built around this edge.
constexpr uint64_t secure_base = 0x42000000;
// Lies 16 MiB below the secure range, so the largest block the tests place here, 0x100000 bytes,
// stays non-secure.
constexpr uint64_t nw = 0x41000000;  // non-secure RAM

// Messages carry an address as two words, low one first. The tests' RAM lies below 4 GiB, so the
// expected lists use lo() for the first word and a plain 0 for the second.
constexpr uint32_t lo(uint64_t v)
{
    return static_cast<uint32_t>(v);
}

// The sub-command slot carries the driver id for driver commands, and for configuration requests
// the pa slot carries the log level. The cookie, param2 and the unused bytes keep the defaults of
// Nq_entry.
nq::Nq_entry entry(uint64_t command, uint64_t sub, uint64_t pa = 0, uint64_t size = 0)
{
    nq::Nq_entry e;
    e.command = command;
    e.sub_command = sub;
    e.param0 = pa;
    e.param1 = size;
    return e;
}

// Each line as often as given; without lines, no error line.
void expect_lines(const Stdout_capture &out, const Lines &lines)
{
    // Counts are exact, so a line printed twice fails as much as a missing one.
    for (const auto &[line, n] : lines)
        EXPECT_EQ(out.count(line), n) << line << "\n" << out.text();
    // The check for stray errors runs just for an empty list. A case that names lines does not
    // notice further error lines, so list each line that matters.
    if (lines.empty()) {
        EXPECT_EQ(out.count("<err>"), 0u) << out.text();
    }
}

// The non-secure mapping service over the tests' RAM, served as
// "memory_client_ns" for the life of the process.
void serve_non_secure_memory()
{
    // The statics are set up by the first call, and later calls from other rigs find them in
    // place. The objects are released from ownership on purpose: the server thread goes on using
    // the service, and the service the RAM, until the process ends.
    static auto *ram = board::Nw_ram::create({ram_base, 0x4000000}, {{secure_base, 0x2000000}}).release();
    static auto *service = new outside::Mem_service(*ram, true);
    static auto *thread = new svc_fakes::Server_thread("memory_client_ns", service);
    (void)thread;
}

// The outside services of the driver commands: "TZ_drv" answering
// drv_label, and "TZ_capmgr" handing out the TUI driver TA's two services.
struct Driver_rig {
    // Members are built in the order they are declared, not in the order written here. The two
    // endpoints and their server thread have to exist before capmgr, whose table takes the
    // capabilities that endpoints.add() returns, and capmgr before the thread that serves it.
    // Moving a declaration can break this.
    explicit Driver_rig(int drv_label = 0)
        : drv("TZ_drv", [drv_label](const auto &, auto &) { return drv_label; }),
          capmgr({{tui_uuid, 1, endpoints.add(&tui[0])}, {tui_uuid, 2, endpoints.add(&tui[1])}}),
          capmgr_thread("TZ_capmgr", &capmgr)
    {
        Fake_monitor::instance();
        serve_non_secure_memory();
    }

    static constexpr outside::Uuid_words tui_uuid = {0xba37cfb1, 0x11e7d8bf, 0x04062eb4, 0x1553ef00};
    svc_fakes::Scripted_service drv;
    // The first endpoint is service 1 of the TA and gets the messages of driver id 0xa0, the
    // second is service 2 and gets those of 0xa1.
    outside::Recording_endpoint tui[2];
    outside::Server_thread endpoints;
    outside::Capmgr_service capmgr;
    svc_fakes::Server_thread capmgr_thread;
    // Declared last, so it is destroyed first, while the services it talks to are still running.
    portico::Driver_handlers handlers;

    // Whatever is not driver_init goes to call(), so pass driver commands only.
    void run(const nq::Nq_entry &e)
    {
        if (e.command == nq::driver_init)
            handlers.init(e);
        else
            handlers.call(e);
    }
};

// Each case runs its steps in order and then compares what arrived at all three services, so a
// message sent to the wrong one fails as well. An id reaches either the driver library or one TUI
// service, and the test mode id 0xc8 reaches none of them.
TEST(Driver_commands, ReachTheDriverLibraryOrTheTuiServices)
{
    struct Case {
        const char *name;
        // With -5 the init and the call are both refused, yet both requests are expected at the
        // service: a refused init does not hold back a later call.
        int drv_label;
        // The refused sizes and ranges are chosen near valid ones. The size 1 << 32 | 0x1000 would
        // pass as 0x1000 if it were cut to 32 bits before the check, and the block at secure_base
        // - 0x10 of 0x20 bytes has just its last 16 bytes in secure memory. Address 0 with size 0,
        // in contrast, is passed on as "no memory".
        std::vector<nq::Nq_entry> steps;
        // An init arrives as {1, id, address low, address high, size} and a call as {2, id}.
        Words drv;
        // The TUI messages carry no id, since the service itself stands for it: {1, address low,
        // address high, size, 0} for an init and {2} for a call.
        Words tui0;
        Words tui1;
        Lines lines;
    } cases[] = {
        {"other driver init and call",
         0,
         {entry(nq::driver_init, 7, nw + 0x800, 0x1000), entry(nq::driver_call, 7)},
         {{1, 7, lo(nw + 0x800), 0, 0x1000}, {2, 7}},
         {},
         {},
         {}},
        {"no memory at all", 0, {entry(nq::driver_init, 9)}, {{1, 9, 0, 0, 0}}, {}, {}, {}},
        {"driver refuses",
         -5,
         {entry(nq::driver_init, 7, nw, 0x1000), entry(nq::driver_call, 7)},
         {{1, 7, lo(nw), 0, 0x1000}, {2, 7}},
         {},
         {},
         {{"<err>(vkGate)[init][", 1},
          {"] vk_pf_drv_init failed\n", 1},
          {"vk_pf_drv_call(drvid=7) failed", 1}}},
        {"test mode",
         0,
         {entry(nq::driver_init, 0xc8, nw, 0x1000), entry(nq::driver_call, 0xc8)},
         {},
         {},
         {},
         {{"The specified test mode is not supported.\n", 2}}},
        {"TUI 0xa0 init and call",
         0,
         {entry(nq::driver_init, 0xa0, nw + 0x10, 0x2000), entry(nq::driver_call, 0xa0)},
         {},
         {{1, lo(nw + 0x10), 0, 0x2000, 0}, {2}},
         {},
         {}},
        {"TUI 0xa1 init and call",
         0,
         {entry(nq::driver_init, 0xa1, nw, 0x40), entry(nq::driver_call, 0xa1), entry(nq::driver_call, 0xa1)},
         {},
         {},
         {{1, lo(nw), 0, 0x40, 0}, {2}, {2}},
         {}},
        {"TUI call before any init",
         0,
         {entry(nq::driver_call, 0xa1)},
         {},
         {},
         {},
         {{"call tui(drvid=161) failed", 1}}},
        {"secure memory",
         0,
         {entry(nq::driver_init, 7, secure_base, 0x1000),
          entry(nq::driver_init, 0xa0, secure_base - 0x10, 0x20)},
         {},
         {},
         {},
         {{"driver memory refused", 2}}},
        {"size beyond its 32 bits",
         0,
         {entry(nq::driver_init, 7, nw, uint64_t{1} << 32 | 0x1000)},
         {},
         {},
         {},
         {{"driver memory refused", 1}}},
        {"memory outside RAM",
         0,
         {entry(nq::driver_init, 7, 0x80000000, 0x1000)},
         {},
         {},
         {},
         {{"driver memory refused", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case means new handlers that hold no TUI capability yet, which the
        // case "TUI call before any init" depends on. The capture starts after it, so output from
        // building the rig is not counted.
        Driver_rig rig(c.drv_label);
        Stdout_capture out;
        for (const auto &e : c.steps)
            rig.run(e);
        EXPECT_EQ(rig.drv.requests(), c.drv);
        EXPECT_EQ(rig.tui[0].messages(), c.tui0);
        EXPECT_EQ(rig.tui[1].messages(), c.tui1);
        expect_lines(out, c.lines);
    }
}

TEST(Driver_commands, AFailedTuiInitKeepsTheCapabilityBefore)
{
    Driver_rig rig;
    rig.run(entry(nq::driver_init, 0xa0, nw, 0x100));
    // Kept so that the real capability can be put back. With the invalid one in its place the
    // search of the second init has to fail.
    const plat::Cap capmgr = plat::env().get_cap("TZ_capmgr");
    plat::env_set_cap("TZ_capmgr", plat::invalid_cap);
    Stdout_capture out;
    rig.run(entry(nq::driver_init, 0xa0, nw, 0x200));
    EXPECT_EQ(out.count("rlox_capmgr_search failed"), 1u) << out.text();
    EXPECT_EQ(out.count("search_capability failed"), 1u) << out.text();
    plat::env_set_cap("TZ_capmgr", capmgr);
    // The call goes to the service the first init obtained, not to a slot
    // that the failed search let go of.
    rig.run(entry(nq::driver_call, 0xa0));
    // The second init's size 0x200 must not show up: the service sees the first init with 0x100
    // and then the call.
    EXPECT_EQ(rig.tui[0].messages(), (Words{{1, lo(nw), 0, 0x100, 0}, {2}}));
    EXPECT_EQ(out.count("call tui"), 0u) << out.text();
}

// A capability kept from every init would fill the table before the loop ends, and the later inits
// could no longer reach the service.
TEST(Driver_commands, RepeatedInitsReleaseTheCapabilityTheyReplace)
{
    Driver_rig rig;
    // More inits than the capability table has slots.
    constexpr unsigned inits = 4200;
    // The size doubles as a running number from 0 to 4199. Size 0 is accepted too, so each of the
    // 4200 inits sends a message.
    for (unsigned i = 0; i < inits; ++i)
        rig.run(entry(nq::driver_init, 0xa1, nw, i));
    rig.run(entry(nq::driver_call, 0xa1));
    // 4200 inits and the one call make 4201 messages; a smaller number means that an init failed
    // on the way.
    EXPECT_EQ(rig.tui[1].received(), inits + 1);
    const Words got = rig.tui[1].messages();
    // back() on an empty list is undefined, so the test has to stop here if nothing arrived.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (std::vector<uint32_t>{2}));
}

TEST(Driver_commands, InitsAndCallsOfOneIdMayOverlap)
{
    Driver_rig rig;
    // Gives the odd workers a capability to call with from the start. Without it a call that runs
    // before the first init would send nothing and the total below would vary.
    rig.run(entry(nq::driver_init, 0xa0, nw, 1));
    constexpr unsigned rounds = 200;
    std::vector<std::thread> workers;
    // Workers 1 and 3 call while workers 0 and 2 replace the capability that those calls use.
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&rig, w] {
            for (unsigned i = 0; i < rounds; ++i)
                rig.run(w % 2 ? entry(nq::driver_call, 0xa0) : entry(nq::driver_init, 0xa0, nw, 1));
        });
    for (auto &t : workers)
        t.join();
    // One init up front and 4 * 200 operations make 801 messages: no call may get lost while an
    // init swaps the capability.
    EXPECT_EQ(rig.tui[0].received(), 1 + 4 * rounds);
}

// The client-API command's peers: the fake loader as "vra_loader", the GP
// TEE server "prog06" (when present) and the monitor's feature flags.
struct Clientapi_rig {
    Clientapi_rig(uint32_t features, bool with_gptee)
    {
        // The monitor is shared by the whole process and keeps this answer after the rig is gone,
        // so the lambda has to hold the feature word by value. The handler finds the word in
        // out[3].
        Fake_monitor::instance().on(smc_id::features,
                                    [features](const auto &, auto &out) { out[3] = features; });
        serve_non_secure_memory();
        // Without the server the name "prog06" is not registered by this rig, which is how the
        // cases with a missing GP TEE server come about.
        if (with_gptee)
            gptee = std::make_unique<svc_fakes::Scripted_service>("prog06",
                                                                  [](const auto &, auto &) { return 0; });
    }

    Fake_loader loader;
    svc_fakes::Server_thread loader_thread{"vra_loader", &loader};
    std::unique_ptr<svc_fakes::Scripted_service> gptee;
    // New with each rig, so neither a feature word nor a handler gate from an earlier case is
    // carried over.
    portico::Clientapi_handler handler;

    // Gives an empty list when there is no server, so a case can expect "nothing sent" in the same
    // form either way.
    Words gptee_requests() const { return gptee ? gptee->requests() : Words{}; }
};

// Both bits are needed. The cases with just 0x20 or just 0x400 expect no message at the GP TEE
// server although it is running.
constexpr uint32_t gptee_on = 0x20 | 0x400;

// Sub-command 0 asks the loader for a handler gate and sends the request through it, 1 goes to the
// GP TEE server, and 2 registers a pool with the loader first and then with the GP TEE server if
// the features call for it.
TEST(Clientapi_command, SubCommandsReachTheLoaderAndTheGpTeeServer)
{
    const uint64_t block = nw + 0x40;
    const uint64_t pool = nw;
    struct Case {
        const char *name;
        uint32_t features;
        bool with_gptee;
        // The loader still answers the request {3} but hands out no gate, so the client request
        // ends there with an error line.
        bool no_gate;
        // Sizes are treated differently by sub-command: a client request of 7 << 32 | 0x60 is sent
        // as 0x60, while a pool of 1 << 32 | 0x1000 is refused, as is one of size 0. The pool
        // reaching into secure memory runs from 0x41f00000 to 0x42100000, so its first half alone
        // would be fine.
        std::vector<nq::Nq_entry> steps;
        // {3} asks for the handler gate, and {2, address low, address high, size} registers a
        // pool.
        Words loader;
        // What arrives through the gate the loader handed out, not at the loader itself.
        Words handler;
        Words gptee;
        Lines lines;
    } cases[] = {
        {"client request",
         0,
         false,
         false,
         {entry(nq::client_api, 0, block, 0x60)},
         {{3}},
         {{0, lo(block), 0, 0x60}},
         {},
         {}},
        {"the size is its low 32 bits",
         0,
         false,
         false,
         {entry(nq::client_api, 0, block, uint64_t{7} << 32 | 0x60)},
         {{3}},
         {{0, lo(block), 0, 0x60}},
         {},
         {}},
        {"no handler gate",
         0,
         false,
         true,
         {entry(nq::client_api, 0, block, 0x60)},
         {{3}},
         {},
         {},
         {{"<err>no handler gate", 1}}},
        {"pool registration",
         0x20,
         true,
         false,
         {entry(nq::client_api, 2, pool, 0x100000)},
         {{2, lo(pool), 0, 0x100000}},
         {},
         {},
         {}},
        {"pool registration with the GP TEE server",
         gptee_on,
         true,
         false,
         {entry(nq::client_api, 2, pool, 0x100000)},
         {{2, lo(pool), 0, 0x100000}},
         {},
         {{2, lo(pool), 0, 0x100000}},
         {}},
        {"pool reaching into secure memory",
         gptee_on,
         true,
         false,
         {entry(nq::client_api, 2, secure_base - 0x100000, 0x200000)},
         {},
         {},
         {},
         {{"<err>shared memory pool refused", 1}}},
        {"pool of size 0 or beyond 32 bits",
         0,
         false,
         false,
         {entry(nq::client_api, 2, pool, 0), entry(nq::client_api, 2, pool, uint64_t{1} << 32 | 0x1000)},
         {},
         {},
         {},
         {{"<err>shared memory pool refused", 2}}},
        {"GP TEE request",
         gptee_on,
         true,
         false,
         {entry(nq::client_api, 1, block, 0x60)},
         {},
         {},
         {{1, lo(block), 0, 0x60}},
         {}},
        {"GP TEE request without the GP TEE server",
         0x400,
         true,
         false,
         {entry(nq::client_api, 1, block, 0x60)},
         {},
         {},
         {},
         {}},
        {"GP TEE server missing: client requests still served",
         gptee_on,
         false,
         false,
         {entry(nq::client_api, 0, block, 0x60), entry(nq::client_api, 1, block, 0x60),
          entry(nq::client_api, 2, pool, 0x1000)},
         {{3}, {2, lo(pool), 0, 0x1000}},
         {{0, lo(block), 0, 0x60}},
         {},
         {{"<err>Get 'gptee tta' cap failed\n", 2}}},
        {"unknown sub-command",
         0,
         false,
         false,
         {entry(nq::client_api, 3, block, 0x60)},
         {},
         {},
         {},
         {{"<err>Unknown NQ command (3)\n", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Clientapi_rig rig(c.features, c.with_gptee);
        rig.loader.hand_out_no_gate(c.no_gate);
        Stdout_capture out;
        for (const auto &e : c.steps)
            rig.handler.handle(e);
        EXPECT_EQ(rig.loader.requests(), c.loader);
        EXPECT_EQ(rig.loader.handler_requests(), c.handler);
        EXPECT_EQ(rig.gptee_requests(), c.gptee);
        expect_lines(out, c.lines);
    }
}

TEST(Clientapi_command, WithoutTheLoaderNothingIsSent)
{
    Clientapi_rig rig(gptee_on, true);
    // The rig's loader keeps running; only the name no longer leads to it. The capability is put
    // back below before the checks.
    const plat::Cap loader = plat::env().get_cap("vra_loader");
    plat::env_set_cap("vra_loader", plat::invalid_cap);
    Stdout_capture out;
    // Sub-command 1 is meant for the GP TEE server, yet it too needs the loader's capability,
    // hence three error lines. The features are on and the server is present, so neither can be
    // the reason for the silence.
    for (uint64_t sub : {0, 1, 2})
        rig.handler.handle(entry(nq::client_api, sub, nw, 0x1000));
    plat::env_set_cap("vra_loader", loader);
    EXPECT_EQ(out.count("<err>Get 'vra_loader' cap failed\n"), 3u) << out.text();
    EXPECT_TRUE(rig.loader.requests().empty());
    EXPECT_TRUE(rig.gptee_requests().empty());
}

TEST(Clientapi_command, APoolTheLoaderRefusesStaysFromTheGpTeeServer)
{
    Clientapi_rig rig(gptee_on, true);
    // Registered under the rig's loader name after the rig was built, so the command finds this
    // one. It answers every request with -1.
    svc_fakes::Scripted_service refusing("vra_loader", [](const auto &, auto &) { return -1; });
    Stdout_capture out;
    rig.handler.handle(entry(nq::client_api, 2, nw, 0x1000));
    EXPECT_EQ(refusing.requests(), (Words{{2, lo(nw), 0, 0x1000}}));
    EXPECT_EQ(out.count("<err>fail to register share memory pool to vra_loader (-1)\n"), 1u) << out.text();
    EXPECT_TRUE(rig.gptee_requests().empty());
}

TEST(Clientapi_command, AnEmptyAnswerIsNeverTakenForTheHandlerGateBefore)
{
    Clientapi_rig rig(0, false);
    // Obtains a real gate first, which leaves the handler something stale that it could use by
    // mistake.
    rig.handler.handle(entry(nq::client_api, 0, nw, 0x40));
    rig.loader.hand_out_no_gate(true);
    // These requests use another address than the first, so one that slipped through the old gate
    // would be seen in the list below.
    for (int i = 0; i < 8; ++i)
        rig.handler.handle(entry(nq::client_api, 0, nw + 0x40, 0x40));
    EXPECT_EQ(rig.loader.handler_requests(), (Words{{0, lo(nw), 0, 0x40}}));
}

TEST(Clientapi_command, TheFeaturesAreAskedOnceWhateverTheThreads)
{
    Clientapi_rig rig(gptee_on, true);
    // The monitor's counters run on across tests, so only the difference counts.
    const uint64_t before = Fake_monitor::instance().calls(smc_id::features);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&rig] {
            for (int i = 0; i < 20; ++i)
                rig.handler.handle(entry(nq::client_api, 1, nw, 0x40));
        });
    for (auto &t : workers)
        t.join();
    EXPECT_EQ(Fake_monitor::instance().calls(smc_id::features) - before, 1u);
    // 4 threads with 20 requests each. All 80 must arrive, so a thread that comes while another is
    // still asking for the features may not take them as off.
    EXPECT_EQ(rig.gptee_requests().size(), 80u);
}

TEST(Config_command, SetsTheLogLevelThroughTheMonitor)
{
    // Outside the accepted levels 0 to 7, so it cannot be confused with one of them.
    constexpr int none = -1;
    struct Case {
        // The level is the low 32 bits of param0: 1 << 32 | 5 sets 5. The value 0xFFFFFFFF is
        // refused and printed as a signed number, which is why its line says [-1].
        nq::Nq_entry e;
        // Levels below 3 pass unchanged only with platform_word_unfused. With 0 or 0x80 they are
        // raised to 3, and levels from 3 up are not touched.
        uint32_t platform_word;
        int level;  // passed to the monitor, or none
        const char *line;
    } cases[] = {
        {entry(nq::config, 0x10, 7), 0, 7, nullptr},
        {entry(nq::config, 0x10, 3), 0, 3, nullptr},
        {entry(nq::config, 0x10, uint64_t{1} << 32 | 5), 0, 5, nullptr},
        {entry(nq::config, 0x10, 8), 0, none, "<err>beyond the log level config range [8] \n"},
        {entry(nq::config, 0x10, 0xFFFFFFFF), 0, none, "<err>beyond the log level config range [-1] \n"},
        {entry(nq::config, 0x11, 3), 0, none, "<err>Invalid configuration request !!!\n"},
        // Debug lines only on a development device.
        {entry(nq::config, 0x10, 0), 0, 3, "log level 0 raised to 3 on a fused device\n"},
        {entry(nq::config, 0x10, 2), 0x80, 3, "log level 2 raised to 3 on a fused device\n"},
        {entry(nq::config, 0x10, 0), plat::platform_word_unfused, 0, nullptr},
    };
    auto &monitor = Fake_monitor::instance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.e.param0);
        plat::local_kernel_page().set_platform_word(c.platform_word);
        const uint64_t before = monitor.calls(smc_id::log_level);
        Stdout_capture out;
        nq::Nq_entry copy = c.e;
        portico::handle_config_request(&copy);
        // The entry goes back to the normal world as the answer, so the handler must not write to
        // it, not even when it raises the level.
        EXPECT_EQ(copy, c.e);
        if (c.level == none) {
            EXPECT_EQ(monitor.calls(smc_id::log_level), before);
        } else {
            // Stops the test before last() is read, which without a new call would show the
            // arguments of an earlier one.
            ASSERT_EQ(monitor.calls(smc_id::log_level), before + 1);
            EXPECT_EQ((*monitor.last(smc_id::log_level))[3], static_cast<uint32_t>(c.level));
            EXPECT_EQ((*monitor.last(smc_id::log_level))[4], 0u);
        }
        if (c.line) {
            EXPECT_EQ(out.count(c.line), 1u) << out.text();
        }
    }
    // The kernel page is shared by the process, so the word is set back for the tests that follow.
    plat::local_kernel_page().set_platform_word(0);
    Stdout_capture out;
    portico::handle_config_request(nullptr);
    EXPECT_EQ(out.count("<err>Invalid configuration request !!!\n"), 1u);
}

TEST(Queue_handlers, EveryCommandIsAnsweredWithItsOwnEntry)
{
    Fake_monitor::instance();
    Dispatch_rig rig;
    portico::register_queue_handlers(rig.dispatcher());
    const uint64_t before = Fake_monitor::instance().calls(smc_id::log_level);
    std::vector<nq::Nq_entry> requests = {
        entry(nq::driver_init, 0xc8, nw, 0x10), entry(nq::driver_call, 0xc8), entry(nq::config, 0x10, 5),
        entry(nq::client_api, 9, nw, 0x10),     entry(0x46, 1, 2, 3),
    };
    // Cookie, param2 and the unused bytes differ from entry to entry, so an answer that mixes
    // fields of two requests, or drops the unused bytes, is noticed.
    for (size_t i = 0; i < requests.size(); ++i) {
        requests[i].cookie = 0x100 + i;
        requests[i].param2 = ~i;
        requests[i].unused.fill(static_cast<uint8_t>(i));
    }
    rig.post(nq::requests, requests);
    rig.interrupt();
    auto answers = rig.answers(requests.size());
    ASSERT_EQ(answers.size(), requests.size());
    // Answers may come in another order than the requests. The cookies rise from 0x100 in request
    // order, so sorting by cookie lines the two lists up.
    std::sort(answers.begin(), answers.end(),
              [](const auto &a, const auto &b) { return a.cookie < b.cookie; });
    EXPECT_EQ(answers, requests);
    // Of the five requests just the configuration entry with level 5 may reach the monitor's log
    // level call.
    EXPECT_EQ(Fake_monitor::instance().calls(smc_id::log_level), before + 1);
}

}  // namespace
