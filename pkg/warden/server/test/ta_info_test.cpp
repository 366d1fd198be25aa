// TA records, bound data and the anti-rollback counter.
#include "store_test_support.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace store_test;

// Covers the life of one counter in a single TA: read before it exists, created, held, refused,
// raised, and read back by a second boot.
TEST_F(Store_test, CounterOnlyRises)
{
    auto s = boot();
    const Tee_uuid ta = uuid(1);
    // The helper presets its result to -100, so a 0 here was really written by the read: a TA with
    // no record reads as counter 0, not as an error.
    EXPECT_EQ(counter(*s, ta), 0);              // no record yet
    EXPECT_EQ(write_ta_counter(*s, ta, 5), 0);  // the first write creates it
    Ta_info got{};
    ASSERT_EQ(get_ta_info(*s, ta, &got), 0);
    EXPECT_EQ(got.flag, 1);
    EXPECT_STREQ(got.name, "");
    EXPECT_EQ(counter(*s, ta), 5);
    EXPECT_EQ(write_ta_counter(*s, ta, 5), 0);   // equal passes
    // Only a strictly lower value is refused: 5 over 5 passes above, 3 over 5 gives -1 and leaves
    // the stored 5 as it was.
    EXPECT_EQ(write_ta_counter(*s, ta, 3), -1);  // lower refused
    EXPECT_EQ(counter(*s, ta), 5);
    EXPECT_EQ(write_ta_counter(*s, ta, 7), 0);  // higher raises
    // The old store object is destroyed here, so the 7 and the refusal of 6 below can only come
    // from what the device kept.
    auto again = reboot(s);
    EXPECT_EQ(counter(*again, ta), 7);
    EXPECT_EQ(write_ta_counter(*again, ta, 6), -1);
}

// One block is the smallest step a power cut can fall between, so a raise that takes one write
// leaves either the old counter or the new one, with no state in between.
TEST_F(Store_test, CounterRaiseOfAStoredRecordIsOneBlockWrite)
{
    auto s = boot();
    const Tee_uuid ta = uuid(1);
    ASSERT_EQ(update_ta_info(*s, ta, record(ta, "named", 5), true), 0);
    // Taken after the record is created, so that only the raise is counted in the difference.
    const uint32_t before = rpmb_memory::block_writes();
    ASSERT_EQ(write_ta_counter(*s, ta, 7), 0);
    EXPECT_EQ(rpmb_memory::block_writes() - before, 1u);
    Ta_info got{};
    ASSERT_EQ(get_ta_info(*s, ta, &got), 0);
    EXPECT_STREQ(got.name, "named");  // the raise keeps the name
    EXPECT_EQ(got.counter, 7);
}

TEST_F(Store_test, RecordsAndNames)
{
    auto s = boot();
    const Ta_info a = record(uuid(1), "alpha", 11, 3);
    EXPECT_EQ(update_ta_info(*s, uuid(1), a, true), 0);
    // The last argument picks the mode: true creates and refuses an existing record, false updates
    // and refuses an absent one.
    EXPECT_EQ(update_ta_info(*s, uuid(1), record(uuid(1), "other", 1), true), TA_STORE_TA_INFO_EXISTS);
    EXPECT_EQ(update_ta_info(*s, uuid(2), a, false), TA_STORE_NO_TA_INFO);
    Ta_info got{};
    ASSERT_EQ(get_ta_info(*s, uuid(1), &got), 0);
    EXPECT_TRUE(same_record(got, a));
    EXPECT_EQ(get_ta_info(*s, uuid(2), &got), TA_STORE_NO_TA_INFO);
    EXPECT_EQ(get_ta_info(*s, uuid(1), nullptr), TA_STORE_BAD_ARGUMENT);
    // An empty name gets no name entry.
    ASSERT_EQ(update_ta_info(*s, uuid(3), record(uuid(3), "", 1), true), 0);
    // Two records are stored but only "alpha" has a name frame, hence 1.
    EXPECT_EQ(s->frames()->loaded(FRAME_NAME), 1u);
    // A rename frees the old name once nothing names it.
    const Ta_info renamed = record(uuid(1), "beta", 12, 3);
    ASSERT_EQ(update_ta_info(*s, uuid(1), renamed, false), 0);
    EXPECT_EQ(s->frames()->loaded(FRAME_NAME), 1u);
    auto again = reboot(s);
    ASSERT_EQ(get_ta_info(*again, uuid(1), &got), 0);
    EXPECT_TRUE(same_record(got, renamed));
    EXPECT_EQ(again->frames()->loaded(FRAME_NAME), 1u);
    // The count of 1 would also fit a store that kept the old name and lost the new one, so the
    // lookup checks that "alpha" itself is gone.
    EXPECT_EQ(again->frames()->find_name_entry_idx("alpha", 5, name_kind_ta, false), no_index);
    // The stored layout: UUID, name index, counter, flag, no bind slots.
    const Store_frame *f = again->frames()->find_ta_info_entry(uuid(1), false);
    ASSERT_NE(f, nullptr);
    uint8_t want_uuid[16];
    tee_uuid_store(uuid(1), want_uuid);
    EXPECT_EQ(std::memcmp(f->bytes, want_uuid, 16), 0);
    // The UUID fills bytes 0 to 15 and the name index 16 and 17, so the counter starts at 18,
    // little-endian, and the flag follows at 22.
    EXPECT_EQ(vkbytes::load_le32(f->bytes + 18), 12u);
    EXPECT_EQ(f->bytes[22], 3);
    // The shift binds tighter than the OR, so each line joins two bytes, low byte first; 0xFFFF
    // marks a slot without bind info.
    EXPECT_EQ(f->bytes[23] | f->bytes[24] << 8, 0xFFFF);
    EXPECT_EQ(f->bytes[25] | f->bytes[26] << 8, 0xFFFF);
}

TEST_F(Store_test, OperationsNeedALoadedStore)
{
    Store_state s;  // never started
    Ta_info info{};
    uint8_t buf[4];
    uint32_t len = 0;
    EXPECT_EQ(get_ta_info(s, uuid(1), &info), TA_STORE_NOT_LOADED);
    EXPECT_EQ(update_ta_info(s, uuid(1), info, true), TA_STORE_NOT_LOADED);
    EXPECT_EQ(get_ta_bind_data(s, uuid(1), 0, 4, buf, &len), TA_STORE_NOT_LOADED);
    EXPECT_EQ(update_ta_bind_data(s, uuid(1), 0, buf, 0, 4, true), TA_STORE_NOT_LOADED);
    EXPECT_EQ(delete_ta_info(s, uuid(1)), TA_STORE_NOT_LOADED);
    int32_t c = 0;
    EXPECT_EQ(read_ta_counter(s, uuid(1), &c), TA_STORE_NOT_LOADED);
    // With a null result pointer the answer is -1 even on a store that was never loaded.
    EXPECT_EQ(read_ta_counter(s, uuid(1), nullptr), -1);
    EXPECT_EQ(write_ta_counter(s, uuid(1), 1), TA_STORE_NOT_LOADED);
}

TEST_F(Store_test, BindDataOffsetAndLengthBounds)
{
    auto s = boot();
    // Bound data needs a record to hang on, and the first counter write is the shortest way to
    // make one.
    ASSERT_EQ(write_ta_counter(*s, uuid(1), 1), 0);
    const std::vector<uint8_t> data(1024, 0x42);
    struct Case {
        uint32_t slot;
        uint32_t offset;
        uint32_t length;
        int result;
    };
    // A run holds 1024 bytes. 1000 + 30 ends at 1030 and is refused, 1000 + 24 ends exactly at
    // 1024 and passes. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a check on the plain sum
    // would let it through. The passing row stays last because it fills slot 0 for the checks
    // after the loop.
    const Case cases[] = {
        {0, 1000, 30, TA_STORE_BAD_ARGUMENT},           // past the run
        {0, 0xFFFFFFF0u, 0x20, TA_STORE_BAD_ARGUMENT},  // offset + length wraps
        {0, 1025, 0, TA_STORE_BAD_ARGUMENT},
        {2, 0, 4, TA_STORE_BAD_ARGUMENT},  // no third slot
        {0, 0, 0, TA_STORE_BAD_ARGUMENT},
        {0, 1000, 24, TA_STORE_OK},
    };
    // Every row asks to create, so a refused row that still took slot 0 would make the last one
    // fail with a used slot.
    for (const Case &c : cases)
        EXPECT_EQ(update_ta_bind_data(*s, uuid(1), c.slot, data.data(), c.offset, c.length, true), c.result)
            << c.offset << "+" << c.length;
    EXPECT_EQ(update_ta_bind_data(*s, uuid(1), 0, data.data(), 0, 4, true), TA_STORE_BIND_SLOT_USED);
    EXPECT_EQ(update_ta_bind_data(*s, uuid(1), 1, data.data(), 0, 4, false), TA_STORE_BIND_SLOT_EMPTY);
    EXPECT_EQ(update_ta_bind_data(*s, uuid(2), 0, data.data(), 0, 4, true), TA_STORE_NO_TA_INFO);
    // Larger than any item, so the length that comes back is the item's own and not the buffer's
    // limit.
    uint8_t out[2000];
    uint32_t len = 0;
    ASSERT_EQ(get_ta_bind_data(*s, uuid(1), 0, sizeof out, out, &len), 0);
    EXPECT_EQ(len, 1024u);  // the stored length: offset plus length
    // The caller's offset places the data inside the item; the 1000 bytes before it were never
    // supplied and read as zero.
    EXPECT_EQ(out[999], 0);
    EXPECT_EQ(out[1000], 0x42);
    EXPECT_EQ(get_ta_bind_data(*s, uuid(1), 1, sizeof out, out, &len), TA_STORE_BIND_INFO_INVALID);
    EXPECT_EQ(get_ta_bind_data(*s, uuid(1), 2, sizeof out, out, &len), TA_STORE_BAD_ARGUMENT);
    EXPECT_EQ(get_ta_bind_data(*s, uuid(1), 0, 0, out, &len), TA_STORE_BAD_ARGUMENT);
}

TEST_F(Store_test, BindDataUpdateAndDelete)
{
    auto s = boot();
    ASSERT_EQ(write_ta_counter(*s, uuid(1), 1), 0);
    ASSERT_EQ(write_ta_counter(*s, uuid(2), 1), 0);
    const std::string first = "first item";
    ASSERT_EQ(update_ta_bind_data(*s, uuid(1), 0, reinterpret_cast<const uint8_t *>(first.data()), 0,
                                  static_cast<uint32_t>(first.size()), true),
              0);
    ASSERT_EQ(update_ta_bind_data(*s, uuid(2), 1, reinterpret_cast<const uint8_t *>("B"), 0, 1, true), 0);
    // A longer update raises the stored length and keeps the bytes before it.
    ASSERT_EQ(update_ta_bind_data(*s, uuid(1), 0, reinterpret_cast<const uint8_t *>("ITEM!"), 6, 5, false),
              0);
    auto again = reboot(s);
    uint8_t out[64] = {};
    uint32_t len = 0;
    ASSERT_EQ(get_ta_bind_data(*again, uuid(1), 0, sizeof out, out, &len), 0);
    // "first item" is 10 bytes long; 5 bytes written at offset 6 end at 11, so "item" is replaced
    // and the length grows from 10 to 11.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), len), "first ITEM!");
    // A buffer shorter than the item is no error: the call succeeds and reports the 5 bytes that
    // fit, not the stored 11.
    ASSERT_EQ(get_ta_bind_data(*again, uuid(1), 0, 5, out, &len), 0);
    EXPECT_EQ(len, 5u);
    // Deleting one TA frees its record, bind info and run, and nothing else.
    EXPECT_EQ(delete_ta_info(*again, uuid(1)), 0);
    EXPECT_EQ(delete_ta_info(*again, uuid(1)), TA_STORE_NO_TA_INFO);
    auto third = reboot(again);
    EXPECT_EQ(third->frames()->loaded(FRAME_BIND_INFO), 1u);
    // The counter goes with the record, so a deleted TA reads 0 again, like one never seen.
    EXPECT_EQ(counter(*third, uuid(1)), 0);
    ASSERT_EQ(get_ta_bind_data(*third, uuid(2), 1, sizeof out, out, &len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), len), "B");
    const std::vector<uint8_t> control = rpmb_memory::block(control_block);
    // The count is read at byte 88 of the control block. Each TA had one item in its own run, so
    // deleting the first takes it from 2 to 1.
    EXPECT_EQ(le32(control, 4 + 28 * 3), 1u);  // one run in use
}

TEST_F(Store_test, DamagedBindInfoIsRefused)
{
    // Bind info 0's data entry index (offset 3), block count (offset 7) and
    // length (offset 9) rewritten with values that would reach outside the
    // item's own run.
    struct Case {
        uint32_t off;
        std::vector<uint8_t> bytes;
    };
    // The values are little-endian: the first index is 0x7FFFFFFF, and 0x01, 0x04 make 0x401,
    // which is 1025, one more than four blocks of 256 bytes hold.
    const Case cases[] = {
        {3, {0xFF, 0xFF, 0xFF, 0x7F}},  // index far past the area
        {3, {100, 0, 0, 0}},            // one past the last run
        {3, {5, 0, 0, 0}},              // a run that is not allocated
        {7, {5, 0}},                    // not four blocks
        {9, {0x01, 0x04, 0, 0}},        // length 1025
    };
    // A recognisable fill, so that a stray write or a clearing of these blocks shows up in the
    // comparison at the end.
    const std::vector<uint8_t> pattern(256, 0x5C);
    for (const Case &c : cases) {
        // Each case damages a new device, as the delete at the end of the previous one removed the
        // TA.
        rpmb_memory::reset(1024);
        auto s = boot();
        ASSERT_EQ(write_ta_counter(*s, uuid(1), 1), 0);
        ASSERT_EQ(update_ta_bind_data(*s, uuid(1), 0, reinterpret_cast<const uint8_t *>("x"), 0, 1, true), 0);
        // The store is closed before its blocks are edited, so the damage is met by the next boot
        // and not hidden by frames already in memory.
        s.reset();
        // Blocks that no valid index reaches: past the area, and a free run.
        for (uint32_t b : {420u, 421u, 422u, 423u, 800u, 900u, 1023u})
            rpmb_memory::set_block(b, pattern);
        std::vector<uint8_t> bad = rpmb_memory::block(bind_info_first);
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.off);
        rpmb_memory::set_block(bind_info_first, bad);
        // boot() expects init_store to return 0, so one damaged bind info must not keep the whole
        // store from loading.
        auto b = boot();
        uint8_t out[16];
        uint32_t len = 0;
        EXPECT_EQ(get_ta_bind_data(*b, uuid(1), 0, sizeof out, out, &len), TA_STORE_BIND_INFO_INVALID)
            << c.off;
        EXPECT_EQ(update_ta_bind_data(*b, uuid(1), 0, out, 0, 1, false), TA_STORE_BIND_INFO_INVALID) << c.off;
        // The TA can still be deleted, but the delete must not follow the damaged index into
        // blocks that are not the item's.
        EXPECT_EQ(delete_ta_info(*b, uuid(1)), 0) << c.off;
        for (uint32_t blk : {420u, 421u, 422u, 423u, 800u, 900u, 1023u})
            EXPECT_EQ(rpmb_memory::block(blk), pattern) << c.off << " block " << blk;
    }
}

TEST_F(Store_test, DroppedWriteIsAFailureAndNothingIsTrustedAfterIt)
{
    auto s = boot();
    ASSERT_EQ(write_ta_counter(*s, uuid(1), 5), 0);
    // A raise of a stored record is a single block write, so failing one write is enough to fail
    // the whole commit.
    rpmb_memory::fail_block_writes(1);
    EXPECT_EQ(write_ta_counter(*s, uuid(1), 8), TA_STORE_COMMIT_FAILED);
    // After a failed commit, memory and device may disagree (8 against 5), so the store stops
    // answering until it has been loaded again.
    EXPECT_FALSE(s->ready());
    int32_t c = 0;
    EXPECT_EQ(read_ta_counter(*s, uuid(1), &c), TA_STORE_NOT_LOADED);
    // The next query reads RPMB again: the raise did not happen.
    ASSERT_EQ(s->init_store(), 0);
    EXPECT_EQ(counter(*s, uuid(1)), 5);
    // The same raise now passes, which shows that the failure left nothing behind that blocks a
    // retry.
    EXPECT_EQ(write_ta_counter(*s, uuid(1), 8), 0);
    EXPECT_EQ(counter(*s, uuid(1)), 8);
}

}  // namespace
