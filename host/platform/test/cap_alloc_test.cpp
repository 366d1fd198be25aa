// Capability indexes and the slot allocator.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/ipc.h"
#include "platform/task_ops.h"

namespace {

using namespace plat;

TEST(Cap, SlotNumberingAndInvalid)
{
    // The slot number sits above the low 12 bits: 14 << 12 is 0xE000, and 0xF000 >> 12 is 15.
    EXPECT_EQ(Cap::from_slot(14).raw(), 0xE000u);
    EXPECT_EQ(Cap(0xF000).slot(), 15u);
    EXPECT_TRUE(Cap(0).is_valid());  // slot 0 is an ordinary slot
    EXPECT_FALSE(invalid_cap.is_valid());
    EXPECT_NE(invalid_cap, Cap(0));
}

// Four threads take 200 slots each and free none until all are counted, since a slot freed earlier
// could rightly be handed out again. The set drops duplicates, so it reaches 800 only if no slot
// was given twice. Each thread fills its own vector, which needs no lock.
TEST(CapAlloc, ThreadsGetDistinctSlots)
{
    constexpr int per_thread = 200;
    std::vector<std::vector<Cap>> got(4);
    std::vector<std::thread> ts;
    for (auto &g : got)
        ts.emplace_back([&g] {
            for (int i = 0; i < per_thread; ++i)
                g.push_back(cap_alloc());
        });
    for (auto &t : ts)
        t.join();
    std::set<uint32_t> all;
    for (auto &g : got)
        for (Cap c : g) {
            EXPECT_TRUE(c.is_valid());
            all.insert(c.raw());
        }
    EXPECT_EQ(all.size(), 4u * per_thread);
    for (auto &g : got)
        for (Cap c : g)
            cap_free(c);
}

TEST(CapAlloc, CountedReferencesReleaseOnTheLast)
{
    Cap c = cap_alloc();
    ASSERT_EQ(mem_alloc(100, c), 0);
    // The slot now has two references, so the first release below must leave the dataspace in
    // place and the second must drop it.
    cap_take(c);
    cap_release(c);
    EXPECT_EQ(ds_size(c), 100u);  // one reference left
    EXPECT_TRUE(task_cap_valid(c));
    cap_release(c);
    EXPECT_EQ(ds_size(c), 0u);
    EXPECT_FALSE(task_cap_valid(c));
}

TEST(CapAlloc, FreeingUnusedOrInvalidIsHarmless)
{
    cap_free(invalid_cap);
    cap_release(invalid_cap);
    Cap c = cap_alloc();
    cap_free(c);
    cap_free(c);                  // not allocated any more
    cap_release(Cap(0xFFFF000));  // beyond the table
    EXPECT_FALSE(task_cap_valid(c));
}

TEST(Env, NamesAreLookedUpExactlyAtEachCall)
{
    Cap c = cap_alloc();
    env_set_cap("TZ_sem", c);
    EXPECT_EQ(env().get_cap("TZ_sem"), c);
    // One character less and one more than the stored name, which a prefix comparison would
    // wrongly accept.
    EXPECT_FALSE(env().get_cap("TZ_se").is_valid());
    EXPECT_FALSE(env().get_cap("TZ_sem_").is_valid());
    // Storing the invalid capability makes later lookups fail; it is done before the slot is
    // freed, so the name does not outlive it.
    env_set_cap("TZ_sem", invalid_cap);
    EXPECT_FALSE(env().get_cap("TZ_sem").is_valid());
    EXPECT_TRUE(env().factory().is_valid());
    EXPECT_TRUE(env().main_thread().is_valid());
    EXPECT_FALSE(env().parent().is_valid());  // nobody started this process as a task
    cap_free(c);
}

// The slot is allocated but nothing was installed in it, so the call must fail with an IPC error,
// which ipc_failure maps to -2004.
TEST(CapAlloc, CallOnEmptySlotIsNotExistent)
{
    Cap c = cap_alloc();
    Msgtag t = call(c, Msgtag(0, 0));
    EXPECT_TRUE(t.has_error());
    EXPECT_EQ(ipc_error(t), ipc_err::not_existent);
    EXPECT_EQ(ipc_failure(ipc_error(t)), -2004);
    cap_free(c);
}

}  // namespace
