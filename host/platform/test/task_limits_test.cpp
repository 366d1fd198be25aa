// What a task's factory may make and what its memory allocator may give out,
// in this task and in a task started with them as its start record's.
#include <gtest/gtest.h>

#include <vector>

#include "make_kind.h"
#include "platform/dataspace.h"
#include "platform/error_codes.h"
#include "test_server.h"

namespace {

using namespace plat;
using namespace plat_test;

// Checks that limits on a factory or memory allocator hold for direct calls, for objects made from
// the limited one, and for a task that gets them in its start environment. Limited_factory and
// Limited_allocator each wrap one capability made from a parent and release it on destruction,
// while Held keeps allocated dataspaces so that their pages stay counted. Limited_task passes both
// to a peer process and has it make or allocate over IPC. A refused kind shows as err::perm, a
// passed quota as -12.
constexpr uint64_t page = 4096;

// The kinds a factory can be asked for without a kernel (secure-monitor call
// objects are the kernel tests').
const uint32_t local_kinds[] = {factory_makes::gate, factory_makes::irq, factory_makes::task,
                                factory_makes::thread, factory_makes::factory};

struct Limited_factory {
    Cap cap = cap_alloc();
    explicit Limited_factory(const Factory_limits &l, Cap from = env().factory())
    {
        EXPECT_EQ(result(factory_create_factory(from, cap, l)), 0);
    }
    ~Limited_factory() { cap_release(cap); }
};

TEST(Task_limits, FactoryMakesOnlyItsKinds)
{
    struct Row {
        uint32_t makes;
    } rows[] = {{factory_makes::all},
                {factory_makes::gate},
                {factory_makes::gate | factory_makes::irq},
                {factory_makes::task | factory_makes::thread},
                {0}};
    for (const Row &r : rows) {
        Limited_factory f({r.makes, {}});
        // For gate | irq, for example, gate and irq must give 0 and task, thread and factory
        // err::perm; the row with 0 refuses all five.
        for (uint32_t kind : local_kinds)
            EXPECT_EQ(make_kind(f.cap, kind), (r.makes & kind) ? 0 : err::perm)
                << r.makes << " kind " << kind;
    }
}

TEST(Task_limits, AFactoryMadeByALimitedOneIsNoWider)
{
    // The parent needs the factory bit to make the child at all. The child asks for every kind but
    // ends up with no more than the parent's.
    Limited_factory parent({factory_makes::gate | factory_makes::factory, {}});
    Limited_factory child({factory_makes::all, {}}, parent.cap);
    EXPECT_EQ(make_kind(child.cap, factory_makes::gate), 0);
    EXPECT_EQ(make_kind(child.cap, factory_makes::irq), err::perm);
    EXPECT_EQ(make_kind(child.cap, factory_makes::task), err::perm);
    Limited_factory no_factories({factory_makes::gate, {}});
    EXPECT_EQ(make_kind(no_factories.cap, factory_makes::factory), err::perm);
}

struct Limited_allocator {
    Cap cap = cap_alloc();
    explicit Limited_allocator(uint64_t quota, Cap from = env().mem_alloc())
    {
        EXPECT_EQ(mem_alloc_create_limited(from, cap, quota), 0);
    }
    ~Limited_allocator() { cap_release(cap); }
};

// Allocations from allocator that stay until the object goes.
struct Held {
    std::vector<Cap> ds;
    // Keeps the capability only on success; a failed allocation frees the slot at once, so ds
    // holds nothing but live dataspaces.
    int alloc(Cap allocator, uint64_t size)
    {
        Cap c = cap_alloc();
        int r = mem_alloc_from(allocator, size, c);
        if (r == 0)
            ds.push_back(c);
        else
            cap_free(c);
        return r;
    }
    // Releases the newest n dataspaces, or as many as there are.
    void give_back(size_t n)
    {
        for (; n && !ds.empty(); --n) {
            cap_release(ds.back());
            ds.pop_back();
        }
    }
    ~Held() { give_back(ds.size()); }
};

TEST(Task_limits, QuotaCountsPagesAndMemoryGivenBack)
{
    Limited_allocator a(4 * page);
    Held held;
    EXPECT_EQ(held.alloc(a.cap, 1), 0);           // a whole page
    EXPECT_EQ(held.alloc(a.cap, 2 * page), 0);    // three pages now
    EXPECT_EQ(held.alloc(a.cap, page + 1), -12);  // two more would pass the quota
    EXPECT_EQ(held.alloc(a.cap, page), 0);        // exactly at the quota
    EXPECT_EQ(held.alloc(a.cap, 1), -12);
    // Drops the newest one-page dataspace: 4 pages held become 3, which leaves room for one more.
    held.give_back(1);
    EXPECT_EQ(held.alloc(a.cap, page), 0) << "memory given back counts again";
    held.give_back(held.ds.size());
    EXPECT_EQ(held.alloc(a.cap, 4 * page), 0);
    Cap ds = cap_alloc();
    EXPECT_EQ(mem_alloc_from(invalid_cap, page, ds), -22);
    cap_free(ds);
}

TEST(Task_limits, QuotaOfAnAllocatorMadeFromALimitedOneCountsInBoth)
{
    Limited_allocator parent(3 * page);
    // The child's own quota of 10 pages is never reached here, so its refusal below can only come
    // from the parent's 3: 2 held plus 2 asked makes 4.
    Limited_allocator child(10 * page, parent.cap);
    Held held;
    EXPECT_EQ(held.alloc(child.cap, 2 * page), 0);
    EXPECT_EQ(held.alloc(parent.cap, 2 * page), -12) << "the child's pages count in the parent";
    EXPECT_EQ(held.alloc(child.cap, 2 * page), -12) << "the parent's quota bounds the child";
    held.give_back(1);
    EXPECT_EQ(held.alloc(parent.cap, 3 * page), 0);
}

// A task started with a limited factory and allocator as its own.
class Limited_task : public ::testing::Test {
protected:
    // Sends the operation and one argument, 0 for operations that need none, and returns the
    // reply's label or the IPC failure. start() must have run, because peer is null before it.
    int call(uint32_t op, uint32_t arg = 0)
    {
        Msg_stream s;
        s.put_u32(op);
        s.put_u32(arg);
        return result(s.call(peer->svc(), peer::label));
    }
    void start(const Factory_limits &l, uint64_t quota)
    {
        factory = std::make_unique<Limited_factory>(l);
        allocator = std::make_unique<Limited_allocator>(quota);
        Start_env env;
        env.std_cap(Env_cap::factory) = factory->cap;
        env.std_cap(Env_cap::mem_alloc) = allocator->cap;
        peer = std::make_unique<Peer_task>(env);
        ASSERT_EQ(peer->spawn_result(), 0);
    }
    // Members are destroyed in reverse order, so the peer task goes before the allocator and
    // factory it was given.
    std::unique_ptr<Limited_factory> factory;
    std::unique_ptr<Limited_allocator> allocator;
    std::unique_ptr<Peer_task> peer;
};

TEST_F(Limited_task, MakesOnlyWhatItsFactoryMay)
{
    start({factory_makes::gate, {}}, 64 * page);
    for (uint32_t kind : local_kinds)
        EXPECT_EQ(call(peer::make, kind), kind == factory_makes::gate ? 0 : err::perm) << "kind " << kind;
    EXPECT_EQ(call(peer::make, factory_makes::smc), err::perm);
}

TEST_F(Limited_task, AllocatesWithinItsQuota)
{
    start({factory_makes::gate, {}}, 8 * page);
    EXPECT_EQ(call(peer::alloc, 4 * page), 0);
    EXPECT_EQ(call(peer::alloc, 4 * page), 0);
    // The two calls before filled all 8 pages, so even one byte, which costs a page, is refused.
    EXPECT_EQ(call(peer::alloc, 1), -12);
    EXPECT_EQ(call(peer::give_back), 0);
    EXPECT_EQ(call(peer::alloc, 8 * page), 0) << "memory given back counts again";
}

}  // namespace
