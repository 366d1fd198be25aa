// Scheduler and data-cache requests: checked, accepted, without effect on the host.
#include <gtest/gtest.h>

#include "platform/scheduler.h"
#include "platform/task_ops.h"
#include "test_server.h"

namespace {

using namespace plat;
using namespace plat_test;

// Checks only the codes that thread-run requests and cache operations return: 0 for well-formed
// arguments, -22 for a wrong object, operation or range, and an IPC failure when the call goes to
// something that is no scheduler.
TEST(Scheduler, RunThreadIsAcceptedForAThread)
{
    std::promise<Cap> thread_cap;
    std::promise<void> done;
    // Publishes its capability, then blocks until done is set, so the thread is still alive when
    // the request names it.
    std::thread t([&] {
        thread_cap.set_value(this_thread_cap());
        done.get_future().wait();
    });
    Cap scheduler = env().scheduler();
    EXPECT_EQ(
        result(scheduler_run_thread(scheduler, thread_cap.get_future().get(), 0, 255, 1, 0xFFFFFF9C, 0)), 0);
    EXPECT_EQ(result(scheduler_run_thread(scheduler, env().main_thread(), 0, 255, 1, 0xFFFFFF9C, 0)), 0);
    EXPECT_EQ(result(scheduler_run_thread(scheduler, env().factory(), 0, 255, 1, 0, 0)), -22);
    EXPECT_EQ(result(scheduler_run_thread(env().factory(), env().main_thread(), 0, 255, 1, 0, 0)),
              ipc_failure(ipc_err::not_existent));
    done.set_value();
    t.join();
}

TEST(Cache, KnownOperationsOnARangeAreAccepted)
{
    struct Case {
        unsigned op;
        uintptr_t start, end;
        int result;
    };
    // An empty range (0x1000 to 0x1000) passes; an end below its start does not.
    const Case cases[] = {
        {cache_ops::clean_invalidate, 0x1000, 0x3000, 0},
        {cache_ops::invalidate, 0x1000, 0x1000, 0},
        {3, 0x1000, 0x2000, -22},
        {cache_ops::invalidate, 0x2000, 0x1000, -22},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cache_op(c.op, c.start, c.end), c.result) << c.op << " " << c.start;
}

}  // namespace
