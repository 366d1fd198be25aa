/*
 * Drives the semaphore table directly, with a fake client watch, so that a test can declare a
 * client dead by putting it in a set. A parameterised test runs steps against one semaphore and
 * checks the answer and the count after each; separate tests cover names and ids, refused creates
 * and the death of a holder. A wait that can't be met is answered at once with busy, so one thread
 * is enough.
 */
#include "outside/sem_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace outside;

// The table's calls change only `watched`; `dead` is filled by the tests. A client is alive unless
// it is in `dead`, even if it was never watched.
class Fake_watch : public Client_watch {
public:
    void watch(Sem_client c) override { watched.insert(c); }
    bool alive(Sem_client c) override { return !dead.count(c); }
    void forget(Sem_client c) override { watched.erase(c); }
    std::set<Sem_client> watched, dead;
};

enum class Op { signal, wait, remove };
struct Step {
    Op op;
    int32_t count;
    Sem_client client;
    // 0 when done, 1 when the count is too low for now, 3 when the request can never succeed or
    // the id is unknown, 22 for a signal below 1.
    uint32_t answer;
    uint32_t value_after;
};
struct Sem_case {
    const char *what;
    uint32_t initial, max;
    std::vector<Step> steps;
};
void PrintTo(const Sem_case &c, std::ostream *os)
{
    *os << c.what;
}

class Sem_cases : public testing::TestWithParam<Sem_case> {};

TEST_P(Sem_cases, AnswersAndCounts)
{
    Fake_watch w;
    Sem_table t(w);
    const Sem_case &c = GetParam();
    auto id = t.create("s", c.initial, c.max);
    ASSERT_TRUE(id);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step &s = c.steps[i];
        // A remove step uses neither its count nor its client.
        uint32_t a = s.op == Op::signal ? t.signal(*id, s.count, s.client)
                     : s.op == Op::wait ? t.wait(*id, s.count, s.client)
                                        : t.remove(*id);
        EXPECT_EQ(a, s.answer) << c.what << " step " << i;
        // Once the semaphore is gone there is no value, so the value_after of such steps is not
        // compared.
        if (t.value(*id)) {
            EXPECT_EQ(*t.value(*id), s.value_after) << c.what << " step " << i;
        }
    }
}

// In "counting", the count goes from 0 to 2; a wait for 3 is busy, not final, because the maximum
// is 3; a wait for 2 leaves 0; and a signal of 5 stops at 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Sem_cases,
    testing::Values(
        Sem_case{"binary take and give",
                 1,
                 1,
                 {{Op::wait, 1, 7, 0, 0},
                  {Op::wait, 1, 8, 1, 0},
                  {Op::signal, 1, 7, 0, 1},
                  {Op::wait, 1, 8, 0, 0}}},
        Sem_case{"signal of a free binary semaphore changes nothing", 1, 1, {{Op::signal, 1, 7, 0, 1}}},
        Sem_case{"counting",
                 0,
                 3,
                 {{Op::signal, 2, 1, 0, 2},
                  {Op::wait, 3, 2, 1, 2},
                  {Op::wait, 2, 2, 0, 0},
                  {Op::signal, 5, 1, 0, 3}}},
        Sem_case{
            "a wait that can never succeed is final", 1, 2, {{Op::wait, 3, 7, 3, 1}, {Op::wait, 0, 7, 3, 1}}},
        Sem_case{
            "a signal below 1 is refused", 0, 2, {{Op::signal, 0, 7, 22, 0}, {Op::signal, -4, 7, 22, 0}}},
        Sem_case{"after the delete the id is unknown",
                 1,
                 1,
                 {{Op::remove, 0, 7, 0, 0},
                  {Op::wait, 1, 7, 3, 0},
                  {Op::signal, 1, 7, 3, 0},
                  {Op::remove, 0, 7, 3, 0}}}));

TEST(Sem_table, UnknownIdsAreFinal)
{
    Fake_watch w;
    Sem_table t(w);
    EXPECT_EQ(t.wait(42, 1, 1), sem_answer::final);
    EXPECT_EQ(t.signal(42, 1, 1), sem_answer::final);
    EXPECT_EQ(t.remove(42), sem_answer::final);
}

TEST(Sem_table, SameNameSameIdUntilTheLastDelete)
{
    Fake_watch w;
    Sem_table t(w);
    auto a = t.create("TZ_vfs", 1, 1);
    auto b = t.create("TZ_vfs", 0, 5);  // the first create's values stay
    auto other = t.create("other", 1, 1);
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *other);
    EXPECT_NE(*a, 0u);
    EXPECT_EQ(t.value(*a), 1u);
    // Both creates of the name count, so the first remove leaves the semaphore in place and the
    // second ends it.
    EXPECT_EQ(t.remove(*a), sem_answer::ok);
    EXPECT_TRUE(t.value(*a));
    EXPECT_EQ(t.remove(*a), sem_answer::ok);
    EXPECT_FALSE(t.value(*a));
    auto again = t.create("TZ_vfs", 1, 1);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *a);  // a stale id does not name the new semaphore
}

TEST(Sem_table, CreateRefusals)
{
    Fake_watch w;
    Sem_table t(w);
    EXPECT_FALSE(t.create("", 1, 1));
    // One character over the limit is refused; the next line checks that the limit itself is
    // accepted.
    EXPECT_FALSE(t.create(std::string(Sem_table::max_name + 1, 'x'), 1, 1));
    EXPECT_TRUE(t.create(std::string(Sem_table::max_name, 'x'), 1, 1));
    EXPECT_FALSE(t.create("zero max", 0, 0));
    EXPECT_FALSE(t.create("initial above max", 2, 1));
}

TEST(Sem_table, ADeadHolderGivesBackWhatItHeld)
{
    Fake_watch w;
    Sem_table t(w);
    auto id = t.create("lock", 1, 1);
    ASSERT_TRUE(id);
    ASSERT_EQ(t.wait(*id, 1, 100), sem_answer::ok);
    EXPECT_TRUE(w.watched.count(100));
    EXPECT_EQ(t.wait(*id, 1, 200), sem_answer::busy);
    // Nothing tells the table about the death, so the next wait has to find it out through
    // alive(). The count then goes from 0 to 1 and back to 0 as client 200 takes it.
    w.dead.insert(100);
    EXPECT_EQ(t.wait(*id, 1, 200), sem_answer::ok);
    EXPECT_FALSE(w.watched.count(100));
    EXPECT_EQ(t.value(*id), 0u);
}

TEST(Sem_table, AHolderThatGaveBackIsForgotten)
{
    Fake_watch w;
    Sem_table t(w);
    auto id = t.create("lock", 1, 1);
    ASSERT_EQ(t.wait(*id, 1, 100), sem_answer::ok);
    ASSERT_EQ(t.signal(*id, 1, 100), sem_answer::ok);
    EXPECT_FALSE(w.watched.count(100));
    // Were client 100 still on record as a holder, its death would give back a second count and
    // the wait of client 300 would succeed.
    w.dead.insert(100);  // its death must not raise the count again
    ASSERT_EQ(t.wait(*id, 1, 200), sem_answer::ok);
    EXPECT_EQ(t.wait(*id, 1, 300), sem_answer::busy);
}

}  // namespace
