// Monitor calls, the queue interrupt and the ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_icu.h"
#include "fake_monitor.h"
#include "platform/utcb.h"
#include "register_irq.h"
#include "smc_call.h"
#include "stdout_capture.h"
#include "tick_threads.h"

namespace {

using namespace gate_test;
namespace smc_id = portico::smc_id;

TEST(Smc_call, CallFormAndResultsInTheCallersRegisters)
{
    auto &m = Fake_monitor::instance();
    // Each result word carries its own index, so a word that lands in the wrong register shows:
    // out[5] is 0x105 and must arrive as mr[5].
    m.on(smc_id::queue_memory, [](const auto &, auto &out) {
        for (unsigned i = 0; i < out.size(); ++i)
            out[i] = 0x100 + i;
    });
    ASSERT_EQ(portico::smc_call(smc_id::queue_memory, 7, 9), 0);
    // The results come back in the calling thread's own message registers, so they are read before
    // this thread makes another call.
    const uint32_t *mr = plat::utcb().mr;
    EXPECT_EQ(mr[5], 0x105u);
    EXPECT_EQ(mr[8], 0x108u);
    const auto in = m.last(smc_id::queue_memory);
    ASSERT_TRUE(in);
    // The id travels in word 2 and the two arguments, 7 and 9, in words 3 and 4.
    EXPECT_EQ((*in)[0], 0u);
    EXPECT_EQ((*in)[1], 0x410u);
    EXPECT_EQ((*in)[2], smc_id::queue_memory);
    EXPECT_EQ((*in)[3], 7u);
    EXPECT_EQ((*in)[4], 9u);
}

TEST(Smc_call, FailedCallIsReportedAndLogged)
{
    auto &m = Fake_monitor::instance();
    m.fail(smc_id::boot_page, -22);
    Stdout_capture out;
    // The caller gets -2 whatever the monitor's own error was; the -22 appears only in the log
    // line.
    EXPECT_EQ(portico::smc_call(smc_id::boot_page, 0, 0), -2);
    EXPECT_EQ(out.count("<err>failed to access virtual machine, err=-22"), 1u) << out.text();
    // Zero clears the fault. The fake is shared by the whole process, and the call below also
    // shows that one failure does not spoil later calls.
    m.fail(smc_id::boot_page, 0);
    EXPECT_EQ(portico::smc_call(smc_id::boot_page, 0, 0), 0);
}

TEST(Smc_call, CallsFromManyThreadsShareOneObject)
{
    // Other tests may have used the same fake, so the check is on the difference: 8 threads times
    // 50 calls make 400.
    const uint64_t before = Fake_monitor::instance().calls(smc_id::request_a);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&failures] {
            for (int i = 0; i < 50; ++i)
                if (portico::smc_call(smc_id::request_a, 0, 0) != 0)
                    ++failures;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Fake_monitor::instance().calls(smc_id::request_a), before + 400);
}

TEST(Tick_threads, EveryTickCallsTheMonitorAndFailuresAreLoggedEachTime)
{
    auto &m = Fake_monitor::instance();
    // Set before the threads start, so that their first ticks already fail.
    m.fail(smc_id::tick, -5);
    Stdout_capture out;
    portico::start_tick_threads();  // they tick for the rest of the process
    ASSERT_TRUE(out.wait_for("failed to access virtual machine, err=-5", 5));
    m.fail(smc_id::tick, 0);
    // Counted after the fault is cleared: five more ticks show that the failures did not end the
    // ticking. The ten seconds only bound a failing run.
    const uint64_t ticks = m.calls(smc_id::tick);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m.calls(smc_id::tick) < ticks + 5 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(m.calls(smc_id::tick), ticks + 5);
}

std::atomic<int> handled{0};
void count_interrupt(void *arg)
{
    EXPECT_EQ(arg, &handled);
    ++handled;
}

TEST(Register_irq, BoundInterruptRunsTheHandler)
{
    // Must exist before register_irq, which returns null when it finds no icu capability.
    Fake_icu icu;
    plat::Irq_handle *h = portico::register_irq(61, count_interrupt, &handled, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(icu.raise(61));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A successful raise only triggers the object; the handler runs later on another thread, so
    // its effect is polled for.
    while (handled == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(handled, 1);
    portico::release_irq(h);
}

TEST(Register_irq, FailuresGiveNullAndTheirLine)
{
    {
        Stdout_capture out;
        EXPECT_EQ(portico::register_irq(61, count_interrupt, &handled, 0), nullptr);
        EXPECT_EQ(out.count("<err>failed to get icu cap"), 1u) << out.text();
    }
    Fake_icu icu;
    // The fake now answers binds with -22, the number expected in the log line.
    icu.refuse_binds(true);
    Stdout_capture out;
    EXPECT_EQ(portico::register_irq(61, count_interrupt, &handled, 0), nullptr);
    EXPECT_EQ(out.count("<err>failed(-22) to create irq object"), 1u) << out.text();
}

}  // namespace
