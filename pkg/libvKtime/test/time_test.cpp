/*
 * Checks the time functions against a scripted "TZ_reetime" service and against the host's own
 * clocks. The gate tests script a reply and compare both the converted values and the requests the
 * service saw. The clock tests bracket a reading between two others, and the sleep test compares
 * wall time with the thread's CPU time to tell busy-waiting from sleeping.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "server_thread.h"
#include "vktime/vktime.h"

namespace {

using Words = std::vector<uint32_t>;

int64_t clock_us(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

int64_t monotonic_us()
{
    return clock_us(CLOCK_MONOTONIC);
}

// The words are captured by value, so the answer stays usable after the caller's list is gone. The
// returned label becomes the reply's label.
svc_fakes::Scripted_service::Answer time_answer(Words words, int label = 0)
{
    return [words, label](const Words &, plat::Msg_stream &reply) {
        for (uint32_t w : words)
            reply.put_u32(w);
        return label;
    };
}

TEST(Ree_time, SecondsAndMillisecondsFromTheGate)
{
    svc_fakes::Scripted_service gate("TZ_reetime", time_answer({1700000000u, 123456u}));
    uint32_t out[2] = {};
    EXPECT_EQ(GetREETime(out), 0);
    EXPECT_EQ(out[0], 1700000000u);
    EXPECT_EQ(out[1], 123u);
    EXPECT_EQ(GetREETimeAlt(nullptr), 0);  // asked, nothing stored
    // One request word per call, in call order: mode 1 from GetREETime, then mode 0 from
    // GetREETimeAlt.
    EXPECT_EQ(gate.requests(), (std::vector<Words>{{1}, {0}}));
}

TEST(Ree_time, IncompleteOrRefusedAnswersFail)
{
    uint32_t out[2] = {7, 7};
    EXPECT_EQ(_GetREETime(out, 1), -1);  // no "TZ_reetime"
    // Three ways to fail: a negative label, a positive label, and label 0 with one word where two
    // are needed.
    for (auto answer : {time_answer({1, 2}, -38), time_answer({1, 2}, 5), time_answer({1})}) {
        svc_fakes::Scripted_service gate("TZ_reetime", answer);
        EXPECT_EQ(_GetREETime(out, 1), -1);
    }
    EXPECT_EQ(out[0], 7u);
}

TEST(Monotonic, ClockReadings)
{
    uint32_t now[2] = {};
    EXPECT_EQ(GetSystemTime(now), 0);
    EXPECT_LT(now[1], 1000u);
    uint32_t high = 0, low = 0;
    const int64_t before = monotonic_us();
    EXPECT_EQ(GetExactTime(&high, &low), 0);
    const int64_t exact = static_cast<int64_t>((uint64_t{high} << 32) | low);
    EXPECT_GE(exact, before);
    EXPECT_LE(exact, monotonic_us());
}

// Up to 5 ms the wait is busy: the thread runs for much of it, as much as
// the machine's load lets it. Beyond, the thread sleeps and hardly runs at
// all. Each case is repeated so that a preemption does not decide it.
TEST(Msleep, BusyUpToFiveMillisecondsSleepsBeyond)
{
    constexpr int rounds = 10;
    const struct {
        uint32_t ms;
        int64_t at_least_us;
        bool busy;
    } cases[] = {{0, 0, false},   {1, 1250, true},  {3, 3000, true},
                 {5, 5000, true}, {6, 6000, false}, {30, 30000, false}};
    for (const auto &c : cases) {
        int64_t wall = 0;
        const int64_t cpu_start = clock_us(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < rounds; ++i) {
            const int64_t start = monotonic_us();
            EXPECT_EQ(vk_msleep(c.ms), 0);
            const int64_t waited = monotonic_us() - start;
            EXPECT_GE(waited, c.at_least_us) << c.ms;
            wall += waited;
        }
        // CPU and wall time are both totals over the ten rounds. The 5 ms case waits at least
        // 50000 microseconds in all and so must use at least 5000 of CPU; 30 ms waits at least
        // 300000, which puts its limit at 16000 or more.
        const int64_t cpu = clock_us(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
        if (c.busy)
            EXPECT_GE(cpu, wall / 10) << c.ms;
        else
            EXPECT_LT(cpu, 1000 + wall / 20) << c.ms;
    }
}

}  // namespace
