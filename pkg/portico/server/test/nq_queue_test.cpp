// The ring rules of one part against a normal world that writes any header.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nq_queue.h"
#include "ring_memory.h"
#include "stdout_capture.h"

namespace {

using namespace gate_test;
using portico::Nq_queue;

// 576 bytes in all: a header of 64 and slots of 64 each.
constexpr uint32_t part_size = 64 + 8 * 64;  // room for 8 slots

// Runs one round. The callback takes each entry, so the list holds whatever the queue was willing
// to hand out.
std::vector<nq::Nq_entry> drain_all(Nq_queue &q)
{
    std::vector<nq::Nq_entry> got;
    q.drain([&got](const nq::Nq_entry &e) {
        got.push_back(e);
        return true;
    });
    return got;
}

TEST(Nq_layout, EntryIsLittleEndianAndCarriesItsUnusedBytes)
{
    nq::Nq_entry e = numbered_entry(5);
    e.command = 0x0102030405060708;
    // The command fills bytes 0 to 7 with its low byte first, so 0x08 leads and 0x01 ends. Bytes
    // 24 and 25 hold 0x05 and 0x20, the low end of a value ending in 0x2005, and byte 63 is the
    // last unused one.
    const auto b = nq::store_entry(e);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(b[8], 5);
    EXPECT_EQ(b[24], 0x05);
    EXPECT_EQ(b[25], 0x20);
    EXPECT_EQ(b[63], 5);
    EXPECT_EQ(nq::load_entry(b), e);
}

// The size is divided by three and the remainder left over: 3 * 4096 + 2 gives 4096. One byte
// below 3 * 192 would give 191, too little for a header and two slots.
TEST(Nq_layout, PartSizeIsAThirdOfAUsableMemory)
{
    struct Case {
        uint64_t size;
        std::optional<uint32_t> part;
    } cases[] = {
        {0, std::nullopt},
        {3 * 192 - 1, std::nullopt},  // a part below a header and two slots
        {3 * 192, 192},
        {3 * 4096 + 2, 4096},
        {0xFFFFFFFF, 0x55555555},
        {0x100000000, std::nullopt},  // beyond what a 32-bit size maps
        {0x300000000, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nq::part_size(c.size), c.part) << c.size;
}

// Headers a normal world may write: none of them lets the gate read a slot.
TEST(Nq_queue, RefusesHostileHeadersAndSaysSoOnce)
{
    struct Case {
        // A count of 9 needs 640 bytes where the part has 576. With 1 << 63, count times 64 wraps
        // to 0 in 64 bits, so a bound checked by multiplying would let it pass.
        uint64_t count;
        // Has to be below the count: with 8 slots the highest index is 7, and 8 is refused.
        uint64_t producer;
        const char *line;  // nullptr: nothing pending and nothing to report
    } cases[] = {
        {0, 1, "slot count 0"},
        {9, 1, "slot count 9"},
        {uint64_t{1} << 63, 1, "slot count 9223372036854775808"},
        {8, 8, "producer index 8"},
        {8, ~uint64_t{0}, "producer index 18446744073709551615"},
        {1, 0, nullptr},
    };
    for (const auto &c : cases) {
        Ring_memory mem(part_size);
        // A pattern in every byte, so that a slot taken by mistake or a stray write shows up.
        std::memset(mem.base(), 0xA5, mem.size());
        mem.set_count(0, c.count);
        mem.set_producer(0, c.producer);
        const std::vector<uint8_t> before(mem.base(), mem.base() + mem.size());
        Nq_queue q(0, mem.part(0), part_size);
        Stdout_capture out;
        EXPECT_TRUE(drain_all(q).empty()) << c.count;
        // The second round meets the same bad header and must stay silent, so the error count
        // below is still 1.
        EXPECT_TRUE(drain_all(q).empty()) << c.count;
        EXPECT_EQ(q.index(), 0);
        EXPECT_EQ(out.count("<err>"), c.line ? 1u : 0u) << out.text();
        if (c.line) {
            EXPECT_EQ(out.count(c.line), 1u) << out.text();
        }
        EXPECT_TRUE(std::equal(before.begin(), before.end(), mem.base()));
    }
}

TEST(Nq_queue, BurstIsDrainedInOneRoundInOrder)
{
    Ring_memory mem(part_size);
    mem.set_count(0, 8);
    for (uint64_t i = 0; i < 7; ++i)
        mem.write_slot(0, i, numbered_entry(i));
    // Producer 7 with the gate's index at 0 means that slots 0 to 6 are pending.
    mem.set_producer(0, 7);
    Nq_queue q(0, mem.part(0), part_size);
    const auto got = drain_all(q);
    ASSERT_EQ(got.size(), 7u);
    for (uint64_t i = 0; i < 7; ++i)
        EXPECT_EQ(got[i], numbered_entry(i));
    EXPECT_TRUE(drain_all(q).empty());
    // Around the end of the ring.
    for (uint64_t i = 7; i < 10; ++i)
        mem.write_slot(0, i % 8, numbered_entry(i));
    // Entries 7, 8 and 9 sit in slots 7, 0 and 1, so the producer stands at 2 and the round has to
    // cross the end of the ring.
    mem.set_producer(0, 2);
    const auto wrapped = drain_all(q);
    ASSERT_EQ(wrapped.size(), 3u);
    EXPECT_EQ(wrapped[2], numbered_entry(9));
    EXPECT_EQ(q.index(), 2);
}

TEST(Nq_queue, RoundEndsAfterOneRingEvenIfTheProducerNeverSettles)
{
    Ring_memory mem(part_size);
    mem.set_count(0, 8);
    mem.set_producer(0, 1);
    Nq_queue q(0, mem.part(0), part_size);
    unsigned taken = 0;
    // Each time the gate takes an entry the normal world posts one more.
    q.drain([&](const nq::Nq_entry &) {
        ++taken;
        mem.set_producer(0, (q.index() + 2) % 8);
        return true;
    });
    // The producer is kept ahead of the gate throughout, so the round can end only by its own
    // limit of one ring, here 8 entries.
    EXPECT_EQ(taken, 8u);
}

TEST(Nq_queue, CountChangedBetweenRounds)
{
    Ring_memory mem(part_size);
    mem.set_count(0, 8);
    mem.set_producer(0, 6);
    Nq_queue q(0, mem.part(0), part_size);
    ASSERT_EQ(drain_all(q).size(), 6u);
    // Shrunk below the gate's index: nothing is read until it grows again.
    mem.set_count(0, 4);
    mem.set_producer(0, 1);
    {
        Stdout_capture out;
        EXPECT_TRUE(drain_all(q).empty());
        EXPECT_EQ(out.count("gate index 6"), 1u) << out.text();
    }
    mem.set_count(0, 8);
    mem.write_slot(0, 6, numbered_entry(6));
    mem.set_producer(0, 7);
    const auto got = drain_all(q);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], numbered_entry(6));
}

TEST(Nq_queue, PutPublishesTheAdvancedIndexAndWraps)
{
    Ring_memory mem(part_size);
    mem.set_count(1, 3);
    Nq_queue q(1, mem.part(1), part_size);
    // With 3 slots the index goes from 2 back to 0. The fourth entry therefore lands in slot 0 and
    // replaces the first.
    const uint64_t published[] = {1, 2, 0, 1};
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(q.put(numbered_entry(i)));
        EXPECT_EQ(mem.producer(1), published[i]);
    }
    EXPECT_EQ(mem.read_slot(1, 0), numbered_entry(3));
    EXPECT_EQ(mem.read_slot(1, 2), numbered_entry(2));
}

TEST(Nq_queue, PutRefusesAHeaderThatWouldLeadOutOfThePart)
{
    struct Case {
        uint64_t count;
    } cases[] = {{0}, {9}, {~uint64_t{0}}};
    for (const auto &c : cases) {
        Ring_memory mem(part_size);
        mem.set_count(1, c.count);
        // Taken after the count is set, so the comparison covers header and slots: a refused put
        // changes no byte.
        const std::vector<uint8_t> before(mem.base(), mem.base() + mem.size());
        Nq_queue q(1, mem.part(1), part_size);
        Stdout_capture out;
        EXPECT_FALSE(q.put(numbered_entry(1)));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), mem.base()));
        EXPECT_EQ(out.count("slot count"), 1u);
    }
    // A count made smaller than the gate's index.
    Ring_memory mem(part_size);
    mem.set_count(1, 8);
    Nq_queue q(1, mem.part(1), part_size);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(q.put(numbered_entry(i)));
    // Five puts moved the gate's index to 5, beyond a ring of 4 slots. The put is refused and the
    // published producer stays at 5.
    mem.set_count(1, 4);
    EXPECT_FALSE(q.put(numbered_entry(5)));
    EXPECT_EQ(mem.producer(1), 5u);
}

}  // namespace
