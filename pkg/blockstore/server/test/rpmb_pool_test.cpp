// The space pool against a unit-by-unit reference allocator on random
// operation sequences, the edge cases of the pool, and the slot bitmap.
#include "rpmb_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <vector>

#include "svr_slots.h"

namespace {

using namespace blockstore;

// Runs random allocations, reservations, frees and lookups on the pool and compares each answer
// with a table that holds one owner per unit, then pins down edge cases with fixed addresses. Both
// sides have to agree at each step, because where a range lands decides what later steps can do.
// The fixture holds one pool that init sets up and the destructor takes down. The slot test at the
// end stands alone and uses no pool.
constexpr uint8_t shift = 8;
constexpr uint32_t unit = 1u << shift;

// The top-down rule unit by unit: a new range takes the top of the highest
// free run that holds it.
class Reference {
public:
    explicit Reference(uint32_t units) : owner_(units, 0) {}

    // Walks down from the top: bottom finds the lower end of the free run under top, and a run
    // that is too short is skipped together with the owned units below it. With 10 units and unit
    // 8 owned, a request for 2 rejects the single unit 9, moves top to 8 and returns 6.
    std::optional<uint32_t> alloc(uint32_t units, int id)
    {
        for (uint32_t top = static_cast<uint32_t>(owner_.size()); top > 0;) {
            uint32_t bottom = top;
            while (bottom > 0 && owner_[bottom - 1] == 0)
                --bottom;
            if (top - bottom >= units) {
                mark(top - units, top, id);
                return top - units;
            }
            top = bottom;
            while (top > 0 && owner_[top - 1] != 0)
                --top;
        }
        return std::nullopt;
    }
    bool reserve(uint32_t first, uint32_t end, int id)
    {
        // Checking the end is enough, since callers pass an end above first. Nothing is marked
        // until the whole range has passed, so a refusal leaves the table as it was.
        if (end > owner_.size())
            return false;
        for (uint32_t u = first; u < end; ++u)
            if (owner_[u] != 0)
                return false;
        mark(first, end, id);
        return true;
    }
    void free(int id)
    {
        for (int &o : owner_)
            if (o == id)
                o = 0;
    }
    // A unit past the table counts as free, so a lookup just beyond the area yields 0, which the
    // random test turns into an expected null.
    int owner(uint32_t u) const { return u < owner_.size() ? owner_[u] : 0; }

private:
    void mark(uint32_t first, uint32_t end, int id)
    {
        for (uint32_t u = first; u < end; ++u)
            owner_[u] = id;
    }
    std::vector<int> owner_;
};

class Pool : public testing::Test {
protected:
    // Some tests destroy the pool themselves, so destroy also has to accept a pool that it has
    // already taken down.
    ~Pool() override { rpmb_pool_destroy(&pool); }
    // The final 1 asks for top-down placement; a 0 there is refused, as a later test checks.
    void init(uint32_t start, uint32_t end) { ASSERT_EQ(rpmb_pool_init(&pool, start, end, shift, 1), 1); }
    // Offset of a range from the base, or -1 for none.
    int64_t at(const rpmb_pool_range *r) const
    {
        // Widening to 64 bits before the subtraction keeps -1 distinct from each valid 32-bit
        // offset.
        return r ? int64_t{rpmb_pool_node_start(r)} - pool.base : -1;
    }
    rpmb_pool pool;
};

TEST_F(Pool, RandomSequencesMatchTheReference)
{
    // A base other than 0 exposes any mix-up between addresses and offsets from the base.
    constexpr uint32_t base = 0x54000, units = 300;
    // The fixed seed makes a failing sequence repeat on the next run with the same library.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20; ++round) {
        init(base, base + units * unit);
        Reference ref(units);
        std::map<int, rpmb_pool_range *> live;
        int next_id = 1;
        for (int step = 0; step < 400; ++step) {
            const int op = std::uniform_int_distribution<int>(0, 9)(rng);
            if (op < 4) {
                // Sizes run from 1 byte to 12800, which is 50 of the 300 units, so a few live
                // ranges can fill the area and refusals get compared too.
                const uint32_t size = std::uniform_int_distribution<uint32_t>(1, units * unit / 6)(rng);
                rpmb_pool_range *r = rpmb_pool_alloc(&pool, size);
                // The size is rounded up to whole units: 257 bytes take 2. The id is used up only
                // on success, so a refused request leaves no gap and no stale owner.
                const auto want = ref.alloc((size + unit - 1) / unit, next_id);
                ASSERT_EQ(r != nullptr, want.has_value()) << "alloc " << size << " step " << step;
                if (r) {
                    ASSERT_EQ(at(r), int64_t{*want} * unit);
                    ASSERT_EQ(rpmb_pool_node_size(r), (size + unit - 1) / unit * unit);
                    live[next_id++] = r;
                }
            } else if (op < 6) {
                const uint32_t offset = std::uniform_int_distribution<uint32_t>(0, units * unit)(rng);
                const uint32_t size = std::uniform_int_distribution<uint32_t>(1, 8 * unit)(rng);
                rpmb_pool_range *r = rpmb_pool_reserve(&pool, base + offset, size);
                // Every unit the bytes touch belongs to the range. Offset 0x1FF with size 2
                // reaches into units 1 and 2, so first is 1 and end is 3.
                const uint32_t first = offset / unit, end = (offset + size - 1) / unit + 1;
                ASSERT_EQ(r != nullptr, ref.reserve(first, end, next_id))
                    << "reserve " << offset << "+" << size;
                if (r) {
                    ASSERT_EQ(at(r), int64_t{first} * unit);
                    live[next_id++] = r;
                }
            } else if (op < 8 && !live.empty()) {
                // This branch needs a live range, or size() - 1 would wrap; with none live, ops 6
                // and 7 do a lookup instead.
                auto it =
                    std::next(live.begin(), std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
                rpmb_pool_free(it->second);
                ref.free(it->first);
                live.erase(it);
            } else {
                // The offset may go up to one unit past the end, so lookups outside the area are
                // covered as well.
                const uint32_t offset = std::uniform_int_distribution<uint32_t>(0, units * unit + unit)(rng);
                const rpmb_pool_range *r = rpmb_pool_find(&pool, base + offset);
                const int id = ref.owner(offset / unit);
                // Pointers are compared, so find has to return the very range that alloc or
                // reserve handed out.
                ASSERT_EQ(r, id ? live.at(id) : nullptr) << "find " << offset;
            }
            ASSERT_EQ(rpmb_pool_empty(&pool), live.empty());
        }
        // Ranges that are still live are not freed one by one; destroy has to cope with them, and
        // the next round sets up the same pool object again.
        rpmb_pool_destroy(&pool);
        EXPECT_EQ(pool.head, nullptr);
    }
}

TEST_F(Pool, TopDownAllocation)
{
    init(0, 0x10000);
    rpmb_pool_range *a = rpmb_pool_alloc(&pool, 0x100);
    rpmb_pool_range *b = rpmb_pool_alloc(&pool, 0x200);
    EXPECT_EQ(at(a), 0xFF00);
    EXPECT_EQ(at(b), 0xFD00);
    rpmb_pool_free(a);
    // The freed top unit is an exact fit and is taken again, ahead of the larger gap below b.
    EXPECT_EQ(at(rpmb_pool_alloc(&pool, 0x100)), 0xFF00);
    // The bottom gap holds exactly 0xFD00 bytes.
    EXPECT_EQ(rpmb_pool_alloc(&pool, 0xFD01), nullptr);
    EXPECT_EQ(at(rpmb_pool_alloc(&pool, 0xFD00)), 0);
    EXPECT_EQ(rpmb_pool_alloc(&pool, 1), nullptr);
}

TEST_F(Pool, Reservations)
{
    init(0, 0x10000);
    EXPECT_EQ(at(rpmb_pool_reserve(&pool, 0x8000, 0x100)), 0x8000);
    EXPECT_EQ(rpmb_pool_reserve(&pool, 0x8000, 0x100), nullptr);
    EXPECT_EQ(at(rpmb_pool_reserve(&pool, 0x7F00, 0x100)), 0x7F00);  // ends where a range starts
    EXPECT_EQ(at(rpmb_pool_reserve(&pool, 0xFF00, 0x100)), 0xFF00);  // the last unit
    EXPECT_EQ(rpmb_pool_reserve(&pool, 0xFF00, 0x101), nullptr);     // one byte past the area
    EXPECT_EQ(rpmb_pool_reserve(&pool, 0x1000, 0), nullptr);
    // In 32 bits the end comes to 0x100, which would look like a valid end if only the sum were
    // checked.
    EXPECT_EQ(rpmb_pool_reserve(&pool, 0xFFFFFF00, 0x200), nullptr);  // wraps
}

TEST_F(Pool, FindTakesAFullAddress)
{
    // An area above 16 bits of units: the unit of an address is not cut.
    init(0, 0x2000000);
    // This address is unit 0x10001. Cut to 16 bits it would be unit 1, the one that the lookup of
    // 0x100 below asks for.
    rpmb_pool_range *high = rpmb_pool_reserve(&pool, 0x1000100, 0x100);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(rpmb_pool_find(&pool, 0x1000180), high);
    EXPECT_EQ(rpmb_pool_find(&pool, 0x100), nullptr);
    EXPECT_EQ(rpmb_pool_find(&pool, 0x2000001), nullptr);  // outside the area
}

TEST_F(Pool, InitRoundsToUnitsAndRefusesEmptyAreas)
{
    // The start rounds up from 0x10 to 0x100 and the end down from 0x10080 to 0x10000, so no
    // partial unit is ever handed out.
    init(0x10, 0x10000 + 0x80);
    EXPECT_EQ(pool.base, 0x100u);
    EXPECT_EQ(pool.end, 0x10000u);
    EXPECT_EQ(pool.head->unit_start, 0xFFu);
    rpmb_pool_destroy(&pool);
    rpmb_pool other;
    // Less than one unit: the end rounds down to 0x100, which leaves nothing between it and the
    // start.
    EXPECT_EQ(rpmb_pool_init(&other, 0x100, 0x180, shift, 1), 0);
    EXPECT_EQ(rpmb_pool_init(&other, 0, 0x1000, shift, 0), 0);  // bottom-up is not offered
    EXPECT_EQ(rpmb_pool_init(nullptr, 0, 0x1000, shift, 1), 0);
    EXPECT_TRUE(rpmb_pool_empty(&other));
}

TEST_F(Pool, FreeLeavesForeignRangesAlone)
{
    init(0, 0x1000);
    rpmb_pool other;
    ASSERT_EQ(rpmb_pool_init(&other, 0, 0x1000, shift, 1), 1);
    rpmb_pool_range *mine = rpmb_pool_alloc(&pool, 0x100);
    rpmb_pool_range stray = *mine;  // looks like one of the pool's, is not in its list
    rpmb_pool_free(&stray);
    // The copy has the same contents as the range at 0xF00, so only its address shows that it is
    // not the pool's own.
    EXPECT_EQ(rpmb_pool_find(&pool, 0xF00), mine);
    rpmb_pool_free(pool.head);  // never the sentinel
    EXPECT_NE(pool.head, nullptr);
    rpmb_pool_destroy(&other);
}

TEST(Slots, LowestFreeSlotAndAFullBitmap)
{
    svr_slot_bitmap bits;
    EXPECT_EQ(svr_slot_find_free(bits, svr_slot_count, 0), 0);
    for (uint32_t s = 0; s < 9; ++s)
        svr_slot_set(bits, s);
    EXPECT_EQ(svr_slot_find_free(bits, svr_slot_count, 0), 9);
    svr_slot_clear(bits, 3);
    EXPECT_EQ(svr_slot_find_free(bits, svr_slot_count, 0), 3);
    // The last argument is where the search begins: slot 3 is free, but from 4 upwards the first
    // free one is 9.
    EXPECT_EQ(svr_slot_find_free(bits, svr_slot_count, 4), 9);
    for (uint32_t s = 0; s < svr_slot_count; ++s)
        svr_slot_set(bits, s);
    EXPECT_EQ(svr_slot_find_free(bits, svr_slot_count, 0), -1);
    svr_slot_clear(bits, 149);
    EXPECT_EQ(svr_slot_find_free(bits, svr_slot_count, 0), 149);
    // Slot 149 is free, yet a count of 149 covers only 0 to 148, which are all taken.
    EXPECT_EQ(svr_slot_find_free(bits, 149, 0), -1);  // below the count only
    svr_slot_set(bits, 150);                          // outside: ignored
    EXPECT_FALSE(svr_slot_taken(bits, 150));
}

}  // namespace
