// The RPMB area and the store's start: block size and count, the "not ready"
// answer, key states, the control block of a fresh, damaged or unreadable
// area, and the block cache.
#include "store_test_support.h"

#include "core/rpmb_access.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace store_test;

TEST_F(Store_test, KeyStatusAnswers)
{
    struct Case {
        int library;
        int answer;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, RPMB_STATUS_UNKNOWN}, {-5, RPMB_STATUS_UNKNOWN}};
    for (const Case &c : cases) {
        rpmb_memory::set_key_status(c.library);
        EXPECT_EQ(get_rpmb_status(), c.answer) << c.library;
        EXPECT_FALSE(rpmb_memory::bracket_open());
    }
    rpmb_memory::set_open_result(RPMB_ERR_IO);
    EXPECT_EQ(get_rpmb_status(), RPMB_STATUS_UNKNOWN);
    rpmb_memory::set_open_result(RPMB_NOT_READY);
    EXPECT_EQ(get_rpmb_status(), RPMB_STATUS_UNKNOWN);
}

TEST_F(Store_test, NotReadyIsRetriedSilently)
{
    rpmb_memory::set_open_result(RPMB_NOT_READY);
    EXPECT_EQ(get_rpmb_bytes_of_block(), RPMB_NOT_READY);
    Store_state s;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.open_sst(), -1);
    EXPECT_EQ(s.init_store(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(s.ready());
    rpmb_memory::set_open_result(0);
    EXPECT_EQ(s.init_store(), 0);
    EXPECT_TRUE(s.ready());
}

TEST_F(Store_test, WrongBlockSize)
{
    rpmb_memory::reset(1024, 512);
    Store_state s;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.open_sst(), 5);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("block size mismatched: 0x200 != 0x100"),
              std::string::npos);
    EXPECT_EQ(s.init_store(), -1);
    EXPECT_FALSE(s.ready());
    EXPECT_EQ(rpmb_memory::block_writes(), 0u);
}

TEST_F(Store_test, TooFewBlocksRegistersNothing)
{
    rpmb_memory::reset(799);
    Store_state s;
    ASSERT_EQ(s.open_sst(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.add_virtual_parts(), -2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("l1_secmgr_bind blocks (0x31f) < requires (0x320)"),
              std::string::npos);
    // Every query tries again; the partition list does not grow.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.init_store(), -1);
    EXPECT_EQ(s.partitions().size(), 0u);
    EXPECT_EQ(s.frames(), nullptr);
}

TEST_F(Store_test, PartitionsOfTheArea)
{
    rpmb_memory::reset(800);
    auto s = boot();
    EXPECT_EQ(s->partitions().size(), store_partition_row_count);
    EXPECT_EQ(s->partitions().get_partition_start("_l1_secmgr_ctrl_bind_data"), 400);
    EXPECT_EQ(s->partitions().get_partition_start("_l1_secmgr_info_sp_ca_list"), 98);
    EXPECT_EQ(s->partitions().get_partition_start("no such"), -1);
    EXPECT_EQ(s->info_area()->block_count + s->ctrl_area()->block_count, store_blocks_required);
    EXPECT_EQ(s->ctrl_area()->first_block, control_block);
    // Registered once: a second start changes nothing.
    EXPECT_EQ(s->add_virtual_parts(), 0);
    EXPECT_EQ(s->partitions().size(), store_partition_row_count);
}

TEST_F(Store_test, FreshAreaIsSetUpAndWrittenAtOnce)
{
    auto s = boot();
    EXPECT_TRUE(s->ready());
    const std::vector<uint8_t> control = rpmb_memory::block(control_block);
    EXPECT_EQ(le32(control, 0), 0x52C9486Du);
    for (uint32_t off = 4; off < 256; off += 4)
        EXPECT_EQ(le32(control, off), 0u) << off;
    EXPECT_EQ(rpmb_memory::block_writes(), 1u);
    for (Frame_type t : {FRAME_NAME, FRAME_TA_INFO, FRAME_BIND_INFO})
        EXPECT_EQ(s->frames()->loaded(t), 0u);
}

TEST_F(Store_test, DamagedControlBlockKeepsTheStoreUnready)
{
    // A control block that was read but is not the store's (a replayed or
    // foreign area) is never started afresh: that would drop every counter.
    std::vector<uint8_t> damaged(256, 0);
    damaged[0] = 0x6D;
    damaged[40] = 0x01;
    rpmb_memory::set_block(control_block, damaged);
    auto s = boot(-1);
    EXPECT_FALSE(s->ready());
    EXPECT_EQ(s->frames(), nullptr);
    EXPECT_EQ(rpmb_memory::block_writes(), 0u);
    EXPECT_EQ(rpmb_memory::block(control_block), damaged);
    int32_t c = 0;
    EXPECT_EQ(read_ta_counter(*s, uuid(1), &c), TA_STORE_NOT_LOADED);
}

TEST_F(Store_test, UnreadableControlBlockIsReadAgain)
{
    {
        auto first = boot();
        ASSERT_EQ(write_ta_counter(*first, uuid(1), 4), 0);
    }
    // More failures than one start tries: unready, nothing written.
    rpmb_memory::fail_reads(1, Block_cache::read_attempts);
    const uint32_t writes = rpmb_memory::block_writes();
    auto s = boot(-1);
    EXPECT_FALSE(s->ready());
    EXPECT_EQ(rpmb_memory::block_writes(), writes);
    // The next query reads it again.
    EXPECT_EQ(s->init_store(), 0);
    EXPECT_EQ(counter(*s, uuid(1)), 4);
}

TEST_F(Store_test, UnreadableRecordBlockNeverReadsAsNoRecord)
{
    {
        auto first = boot();
        ASSERT_EQ(write_ta_counter(*first, uuid(1), 9), 0);
    }
    // The control block reads, the TA info block does not: the store stays
    // unready instead of answering counter 0 for a TA that has a record.
    rpmb_memory::fail_reads(2, Block_cache::read_attempts);
    auto s = boot(-1);
    int32_t c = 0;
    EXPECT_EQ(read_ta_counter(*s, uuid(1), &c), TA_STORE_NOT_LOADED);
    EXPECT_EQ(s->init_store(), 0);
    EXPECT_EQ(counter(*s, uuid(1)), 9);
    // One failed read is simply tried again.
    rpmb_memory::fail_reads(2, 1);
    auto again = boot();
    EXPECT_EQ(counter(*again, uuid(1)), 9);
}

TEST_F(Store_test, RestartLoadsTheFramesOfSetBits)
{
    {
        auto first = boot();
    }
    std::vector<uint8_t> control = rpmb_memory::block(control_block);
    // Type 1 bits 0, 1 and 5, and bits 100 and 127 past its maximum.
    vkbytes::store_le32(control.data() + 8 + 28 * 1, 1u << 0 | 1u << 1 | 1u << 5);
    vkbytes::store_le32(control.data() + 8 + 28 * 1 + 12, 1u << 4 | 1u << 31);
    rpmb_memory::set_block(control_block, control);
    std::vector<uint8_t> b292(256, 0), b293(256, 0), b317(256, 0xEE);
    b292[0] = 0xA0;
    b292[64] = 0xA1;
    b293[64] = 0xA5;
    rpmb_memory::set_block(292, b292);
    rpmb_memory::set_block(293, b293);
    rpmb_memory::set_block(317, b317);  // where a frame 100 would lie
    const uint32_t reads = rpmb_memory::read_calls();
    auto s = boot();
    EXPECT_EQ(s->frames()->loaded(FRAME_TA_INFO), 3u);
    EXPECT_EQ(rpmb_memory::read_calls() - reads, 3u);  // control, 292, 293: not 317
    Tee_uuid a = uuid(0);
    std::vector<uint8_t> raw(16, 0);
    raw[0] = 0xA5;
    a = tee_uuid_load(raw.data());
    Store_frame *f = s->frames()->find_ta_info_entry(a, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->index, 5u);
    EXPECT_EQ(f->block->number, 293u);
    EXPECT_EQ(f->slot, 1u);
    // Allocation takes the lowest clear bit below the maximum.
    Store_frame *fresh = s->frames()->search_free_idx(FRAME_TA_INFO);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->index, 2u);
    s->frames()->purge_pending();
}

TEST_F(Store_test, BlockCacheReadsOnce)
{
    Block_cache cache;
    const uint32_t reads = rpmb_memory::read_calls();
    Store_block &a = cache.get_block(500, true);
    Store_block &b = cache.get_block(500, true);
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(a.loaded);
    EXPECT_EQ(rpmb_memory::read_calls() - reads, 1u);
    // A block never read is never written.
    Store_block &c = cache.get_block(501, false);
    c.dirty = true;
    EXPECT_EQ(cache.write_back(c), -1);
    EXPECT_EQ(rpmb_memory::block_writes(), 0u);
}

TEST_F(Store_test, ResetBlocksWritesRunsOf32)
{
    std::vector<uint8_t> ones(256, 1);
    for (uint32_t b = 100; b <= 170; ++b)
        rpmb_memory::set_block(b, ones);
    EXPECT_EQ(reset_blocks(100, 70), 0);
    EXPECT_EQ(rpmb_memory::block_writes(), 70u);
    for (uint32_t b = 100; b < 170; ++b)
        EXPECT_EQ(rpmb_memory::block(b), std::vector<uint8_t>(256, 0)) << b;
    EXPECT_EQ(rpmb_memory::block(170), ones);
    // A failed write is reported.
    rpmb_memory::fail_block_writes(40);
    EXPECT_NE(reset_blocks(100, 70), 0);
}

TEST_F(Store_test, ReadAndWriteArguments)
{
    uint8_t buf[256];
    EXPECT_EQ(read_cp_rpmb_blocks(0, nullptr, 256), -1);
    EXPECT_EQ(write_cp_rpmb_blocks(0, buf, 0), -1);
    EXPECT_EQ(read_cp_rpmb_blocks(1024, buf, 256), RPMB_ERR_ARG);
    rpmb_memory::set_open_result(RPMB_ERR_IO);
    EXPECT_EQ(read_cp_rpmb_blocks(0, buf, 256), RPMB_ERR_IO);
    EXPECT_FALSE(rpmb_memory::bracket_open());
}

TEST(Store_singleton, OneStateForTheProgram)
{
    rpmb_memory::reset(1024);
    Store_state *s = get_store_state();
    EXPECT_EQ(get_store_state(), s);
    EXPECT_EQ(s->init_store(), 0);
    EXPECT_EQ(write_ta_counter(*s, store_test::uuid(3), 2), 0);
    EXPECT_EQ(s->init_store(), 0);
    rpmb_memory::reset(1024);
}

}  // namespace
