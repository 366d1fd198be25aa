// Events: binary semaphores across threads.
#include <gtest/gtest.h>

#include <thread>

#include "platform/event.h"

namespace {

using namespace plat;

// The second release finds the event already set and adds nothing, so the first take succeeds and
// the next one times out.
TEST(Event, DoubleReleaseCountsOnce)
{
    Event e;
    e.release();
    e.release();
    EXPECT_TRUE(e.take(Timeout::zero()));
    EXPECT_FALSE(e.take(Timeout::ms(10)));
}

TEST(Event, ReleasedByAnotherThread)
{
    Event e;
    std::thread t([&] { e.release(); });
    EXPECT_TRUE(e.take());
    t.join();
}

}  // namespace
