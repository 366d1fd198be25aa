// Interrupt objects and the interrupt library's handler threads.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/event.h"
#include "platform/factory.h"
#include "platform/irq.h"

namespace {

using namespace plat;

// Bounds the waits for a handler, so a lost wake-up fails the test instead of hanging it.
constexpr auto long_wait = Timeout::ms(10000);

Cap new_irq()
{
    Cap irq = cap_alloc();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(factory_create_irq(env().factory(), irq).label(), 0);
    return irq;
}

TEST(Irq, TriggersSinceTheLastWakeUpCollapse)
{
    Cap irq = new_irq();
    EXPECT_EQ(irq_trigger(irq), 0);
    EXPECT_EQ(irq_trigger(irq), 0);
    EXPECT_EQ(irq_wait(irq, Timeout::ms(100)), 0);
    // Both triggers were used up by the one wait above, so this one runs into its 10 ms limit.
    EXPECT_EQ(irq_wait(irq, Timeout::ms(10)), ipc_failure(ipc_err::rcv_timeout));
    cap_release(irq);
    EXPECT_EQ(irq_trigger(irq), -22);
}

// Counts handler calls; each call releases `called`.
struct Counting_handler {
    std::atomic<int> calls{0};
    Event called;
    // Static, so it can be passed as a plain function; self must be the Counting_handler given to
    // irq_request.
    static void handle(void *self)
    {
        auto *h = static_cast<Counting_handler *>(self);
        // Counted before the release, so a test woken by called already sees the new number.
        ++h->calls;
        h->called.release();
    }
};

TEST(Irq_thread, HandlerRunsAfterEachWakeUpUntilReleased)
{
    Cap irq = new_irq();
    Counting_handler h;
    Irq_handle *handle = irq_request(irq, Counting_handler::handle, &h, 255, 0);
    ASSERT_NE(handle, nullptr);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(irq_trigger(irq), 0);
        // Waiting for the handler in each round keeps the next trigger from collapsing into this
        // one, which would leave the count short of 3.
        ASSERT_TRUE(h.called.take(long_wait));
        EXPECT_EQ(h.calls, i);
    }
    // The thread is waiting for the next interrupt; the release ends that wait.
    EXPECT_EQ(irq_release(handle), 0);
    // With the handler thread gone this trigger stays pending, so the wait below gets it even with
    // a zero timeout and the count stays at 3.
    ASSERT_EQ(irq_trigger(irq), 0);
    EXPECT_EQ(irq_wait(irq, Timeout::zero()), 0);  // nobody took it
    EXPECT_EQ(h.calls, 3);
    cap_release(irq);
}

struct Self_releasing_handler {
    Irq_handle *handle = nullptr;
    // Starts at a value other than the expected 0, so a release that never ran cannot pass for a
    // success.
    int result = 1;
    Event done;
    static void handle_once(void *self)
    {
        auto *h = static_cast<Self_releasing_handler *>(self);
        h->result = irq_release(h->handle);
        h->done.release();
    }
};

TEST(Irq_thread, HandlerMayReleaseItsOwnHandle)
{
    Cap irq = new_irq();
    Self_releasing_handler h;
    h.handle = irq_request(irq, Self_releasing_handler::handle_once, &h, 255, 0);
    ASSERT_NE(h.handle, nullptr);
    // The handler reads h.handle, so the trigger must come after irq_request's result has been
    // stored there.
    ASSERT_EQ(irq_trigger(irq), 0);
    ASSERT_TRUE(h.done.take(long_wait));
    EXPECT_EQ(h.result, 0);
    cap_release(irq);
}

TEST(Irq_thread, RefusedRequests)
{
    Cap irq = new_irq();
    Cap ds = cap_alloc();
    ASSERT_EQ(mem_alloc(16, ds), 0);
    Counting_handler h;
    // A valid capability that is a dataspace, not an interrupt; the next two requests fail on an
    // invalid capability and on a missing handler.
    EXPECT_EQ(irq_request(ds, Counting_handler::handle, &h, 255, 0), nullptr);
    EXPECT_EQ(irq_request(invalid_cap, Counting_handler::handle, &h, 255, 0), nullptr);
    EXPECT_EQ(irq_request(irq, nullptr, &h, 255, 0), nullptr);
    EXPECT_EQ(irq_release(nullptr), -22);
    cap_release(ds);
    cap_release(irq);
}

}  // namespace
