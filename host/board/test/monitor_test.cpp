/*
 * Drives a Monitor whose handlers come from install_device_handlers and checks its replies word by
 * word. The fixture installs them with a fixed configuration and hooks that write to its own
 * members, so a test makes a call and then looks at the output words, the call records or those
 * members. The position within the root of trust belongs to the Caller passed with the call, and
 * injected faults take the handler's place for a chosen id.
 */
#include "board/device_monitor.h"

#include <gtest/gtest.h>

#include "board/smc_ids.h"

namespace {

using namespace board;
using Smc_in = Monitor::Smc_in;
using Smc_out = Monitor::Smc_out;

Device_config config()
{
    Device_config c;
    c.boot_page = 0x4e000000;
    c.queue_memory = {0x44000000, 0x30000};
    c.queue_irq = 77;
    c.feature_flags = 0x420;
    c.rpmb_mode = 1;
    c.preloader_key_status = 1;
    // Each byte equals its index, so a returned word shows which offset it came from.
    for (size_t i = 0; i < c.rot_info.size(); ++i)
        c.rot_info[i] = static_cast<uint8_t>(i);
    return c;
}

class Device_monitor : public testing::Test {
protected:
    Device_monitor()
    {
        // The hooks go in this order: log level, queues ready, notify, key status. The last is
        // left empty here, as config() sets preloader_key_status.
        install_device_handlers(
            monitor, config(),
            {[this](uint32_t l) { level = l; }, [this] { ++ready; }, [this] { ++notified; }, {}});
    }
    plat::Kernel_reply call(uint32_t id, Smc_out &out, uint32_t a1 = 0, uint32_t a2 = 0)
    {
        // Clearing the words first keeps an earlier reply from passing as this one.
        out = {};
        return monitor.call(Smc_in{0, 0x310, id, a1, a2}, out, caller);
    }
    Monitor monitor;
    Monitor::Caller caller;
    // 99 is none of the levels passed in the tests, so a hook that did not run shows.
    uint32_t level = 99;
    int ready = 0;
    int notified = 0;
};

struct Answer {
    uint32_t id;
    std::vector<std::pair<unsigned, uint32_t>> words;  // register, value
};

TEST_F(Device_monitor, AnswersFromTheConfiguration)
{
    const Answer answers[] = {
        {smc::boot_page, {{5, 0x4e000000}, {6, 0}}},
        {smc::queue_irq, {{0, 0}, {1, 77}}},
        {smc::queue_memory, {{5, 0x44000000}, {6, 0}, {7, 0x30000}, {8, 0}}},
        {smc::features, {{3, 0x420}}},
        {smc::rpmb_mode, {{3, 1}, {4, 1}}},
    };
    for (const Answer &a : answers) {
        Smc_out out;
        ASSERT_EQ(call(a.id, out).label, 0) << std::hex << a.id;
        for (auto [r, v] : a.words)
            EXPECT_EQ(out[r], v) << std::hex << a.id << " MR" << r;
    }
    for (uint32_t id : {smc::tick, smc::boot_failed, smc::request_a, smc::request_b, smc::irq_as_fiq,
                        smc::irq_as_irq, smc::trigger_sgi, smc::ppi_as_fiq, smc::ppi_as_irq}) {
        Smc_out out;
        EXPECT_EQ(call(id, out, 5, 6).label, 0) << std::hex << id;
        EXPECT_EQ(monitor.calls(id), 1u);
        // Word 3 of the recorded request is a1, the 5 passed above.
        EXPECT_EQ((*monitor.last_call(id))[3], 5u);
    }
}

TEST_F(Device_monitor, UnknownIdsAreRefused)
{
    Smc_out out;
    EXPECT_EQ(call(0xdeadbeef, out).label, -38);
}

TEST_F(Device_monitor, LogLevelAndTheNormalWorldsHooks)
{
    Smc_out out;
    EXPECT_EQ(call(smc::log_level, out, 7).label, 0);
    EXPECT_EQ(level, 7u);
    EXPECT_EQ(call(smc::log_level, out, 8).label, -22);
    // The refused level 8 must not reach the hook, so the 7 stays.
    EXPECT_EQ(level, 7u);
    call(smc::notify, out);
    call(smc::notify, out);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(call(smc::queues_ready, out).label, 0);
    EXPECT_EQ(ready, 1);
}

// Six chunks of 16 bytes make 96 bytes, and the second round shows that the seventh call starts
// over. For chunk 2, word 1, b is 2 * 16 + 4 = 36, so the expected little-endian word is
// 0x27262524.
TEST_F(Device_monitor, RootOfTrustComesInChunksPerCaller)
{
    for (unsigned round = 0; round < 2; ++round)
        for (unsigned chunk = 0; chunk < 6; ++chunk) {
            Smc_out out;
            ASSERT_EQ(call(smc::root_of_trust, out).label, 0);
            for (unsigned w = 0; w < 4; ++w) {
                unsigned b = chunk * 16 + w * 4;
                EXPECT_EQ(out[3 + w], b | (b + 1) << 8 | (b + 2) << 16 | (b + 3u) << 24) << chunk << " " << w;
            }
        }
    Monitor::Caller other;
    Smc_out out;
    monitor.call(Smc_in{0, 0x310, smc::root_of_trust, 0, 0}, out, other);
    EXPECT_EQ(out[3], 0x03020100u);  // a new caller starts at the first chunk
}

// With no preloader_key_status set, the fourth hook decides word 4: a programmed key gives 0, a
// missing one gives 1.
TEST(Device_monitor_rpmb, WithoutAConfiguredKeyStatusTheBootStageReadsTheDevice)
{
    for (bool programmed : {false, true}) {
        Device_config c;
        Monitor m;
        install_device_handlers(m, c, {[](uint32_t) {}, [] {}, [] {}, [programmed] { return programmed; }});
        Smc_out out{};
        Monitor::Caller caller;
        ASSERT_EQ(m.call(Smc_in{0, 0x310, smc::rpmb_mode, 0, 0}, out, caller).label, 0);
        EXPECT_EQ(out[4], programmed ? 0u : 1u);
    }
}

TEST_F(Device_monitor, RandomWordsDiffer)
{
    Smc_out a, b;
    ASSERT_EQ(call(smc::random_word, a).label, 0);
    ASSERT_EQ(call(smc::random_word, b).label, 0);
    Smc_out c;
    ASSERT_EQ(call(smc::random_word, c).label, 0);
    // Two equal draws can happen by chance, so the test fails only if all three agree.
    EXPECT_FALSE(a[4] == b[4] && b[4] == c[4]);
}

TEST_F(Device_monitor, FaultsReplaceTheAnswer)
{
    unsigned seen = 0;
    // The fault function is asked at each call: a reply it returns replaces the handler's, and
    // nullopt lets the handler answer. Replaced calls are counted too, hence the 3 below.
    monitor.set_fault(smc::random_word, [&](const Smc_in &) -> std::optional<plat::Kernel_reply> {
        if (++seen == 2)
            return plat::Kernel_reply{-1, 0};  // the second call fails
        return std::nullopt;
    });
    Smc_out out;
    EXPECT_EQ(call(smc::random_word, out).label, 0);
    EXPECT_EQ(call(smc::random_word, out).label, -1);
    EXPECT_EQ(call(smc::random_word, out).label, 0);
    EXPECT_EQ(monitor.calls(smc::random_word), 3u);
    monitor.set_fault(smc::boot_page, [](const Smc_in &) {
        return std::optional<plat::Kernel_reply>({0, 3});
    });
    EXPECT_EQ(call(smc::boot_page, out).ipc_error, 3u);
    monitor.set_fault(smc::boot_page, {});
    EXPECT_EQ(call(smc::boot_page, out).label, 0);

    EXPECT_EQ(monitor.create().label, 0);
    // Creation has a fault of its own, cleared with nullopt, whereas a fault on an id is cleared
    // with an empty function.
    monitor.set_create_fault(plat::Kernel_reply{-16, 0});
    EXPECT_EQ(monitor.create().label, -16);
    monitor.set_create_fault(std::nullopt);
    EXPECT_EQ(monitor.create().label, 0);
}

}  // namespace
