// Frame allocation up to each type's maximum and the bitmap's limits.
#include "store_test_support.h"

namespace {

using namespace store_test;

TEST_F(Store_test, NameEntriesUpToTheMaximum)
{
    auto s = boot();
    Frame_manager &f = *s->frames();
    // 192 is the most name frames there can be. Indices are handed out from 0 upwards, so each new
    // name gets the loop's own number.
    for (int i = 0; i < 192; ++i) {
        const std::string name = "ta-" + std::to_string(i);
        ASSERT_EQ(f.find_name_entry_idx(name.c_str(), static_cast<uint32_t>(name.size()), name_kind_ta, true),
                  i);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.find_name_entry_idx("one more", 8, name_kind_ta, true), no_index);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no more type 0 frame is avaliable"),
              std::string::npos);
    // A name already there is found, not made again.
    f.commit_pending();
    EXPECT_EQ(f.find_name_entry_idx("ta-7", 4, name_kind_ta, true), 7);
    EXPECT_EQ(s->commit(), 0);
    // An entry takes 128 bytes, two to a block, so entry 7 is the second half of block 7 / 2 = 3.
    // Its text begins after 3 bytes and is read here up to its terminating zero.
    const std::vector<uint8_t> name_block = rpmb_memory::block(name_first + 3);  // entries 6 and 7
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name_block.data() + 128 + 3)), "ta-7");
    EXPECT_EQ(name_block[128], name_kind_ta);
    EXPECT_EQ(name_block[129], 7);
}

TEST_F(Store_test, NameLengthBounds)
{
    auto s = boot();
    Frame_manager &f = *s->frames();
    // 3 leading bytes, 124 of name and a terminating zero fill the 128-byte entry exactly.
    const std::string longest(124, 'n');
    EXPECT_NE(f.find_name_entry_idx(longest.c_str(), 124, name_kind_ta, true), no_index);
    const std::string too_long(125, 'n');
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.find_name_entry_idx(too_long.c_str(), 125, name_kind_ta, true), no_index);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("find name entry param error"), std::string::npos);
    EXPECT_EQ(f.find_name_entry_idx("", 0, name_kind_ta, true), no_index);
    EXPECT_EQ(f.find_name_entry_idx("abc", 5, name_kind_ta, true), no_index);  // shorter than said
    // The 124-byte name was given a frame that was never committed; this drops it.
    f.purge_pending();
}

TEST_F(Store_test, TaInfoUpToTheMaximum)
{
    auto s = boot();
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(write_ta_counter(*s, uuid(i), static_cast<int32_t>(i)), 0) << i;
    EXPECT_EQ(write_ta_counter(*s, uuid(100), 1), TA_STORE_TA_INFO_FULL);
    const std::vector<uint8_t> control = rpmb_memory::block(control_block);
    // In the control block each frame type has 28 bytes from offset 4 on: a count, then its
    // bitmap. TA info is type 1, so its count lies at 32 and its bitmap starts at 36.
    EXPECT_EQ(le32(control, 4 + 28), 100u);
    for (uint32_t w = 0; w < 3; ++w)
        EXPECT_EQ(le32(control, 8 + 28 + 4 * w), 0xFFFFFFFFu);
    EXPECT_EQ(le32(control, 8 + 28 + 12), 0xFu);  // bits 96..99; none at 100 or above
    EXPECT_EQ(le32(control, 8 + 28 + 16), 0u);
    // Loading again from RPMB shows that the refused 101st record did not disturb the 100 stored
    // ones.
    auto again = reboot(s);
    EXPECT_EQ(again->frames()->loaded(FRAME_TA_INFO), 100u);
    EXPECT_EQ(counter(*again, uuid(99)), 99);
}

TEST_F(Store_test, BindDataRunsAndTheirLimit)
{
    auto s = boot();
    Frame_manager &f = *s->frames();
    // The runs are kept because remove_data_entry needs the run itself to free its blocks.
    std::vector<std::unique_ptr<Data_run>> runs;
    for (int i = 0; i < 100; ++i) {
        runs.push_back(f.find_data_entry(FRAME_BIND_DATA, 0, 0, true));
        ASSERT_TRUE(runs.back());
    }
    // Runs are 4 blocks long from block 400: run 2 starts at 400 + 2 * 4 = 408, and run 99 at 796
    // ends with block 799, the last the store uses.
    EXPECT_EQ(runs[2]->first_block(), 408u);
    EXPECT_EQ(runs[2]->block_count(), 4u);
    EXPECT_EQ(runs[99]->first_block(), 796u);
    EXPECT_FALSE(f.find_data_entry(FRAME_BIND_DATA, 0, 0, true));
    // Names live in single frames, not runs, so this type gets null even though no name is stored.
    EXPECT_FALSE(f.find_data_entry(FRAME_NAME, 0, 0, true));
    for (auto &r : runs)
        EXPECT_EQ(f.remove_data_entry(FRAME_BIND_DATA, *r), 0);
    EXPECT_FALSE(f.data_entry_in_use(0));
    // Starts one block before the bind data area, so it matches no run and must be refused rather
    // than turned into an index.
    Data_run before_area(399, 4);
    EXPECT_EQ(f.remove_data_entry(FRAME_BIND_DATA, before_area), -1);
}

TEST_F(Store_test, SharedNameStaysWhileNamed)
{
    auto s = boot();
    ASSERT_EQ(update_ta_info(*s, uuid(1), record(uuid(1), "shared", 1), true), 0);
    ASSERT_EQ(update_ta_info(*s, uuid(2), record(uuid(2), "shared", 1), true), 0);
    // Two records with the same name and kind share one name frame.
    EXPECT_EQ(s->frames()->loaded(FRAME_NAME), 1u);
    const uint16_t index = s->frames()->find_name_entry_idx("shared", 6, name_kind_ta, false);
    // Answers 0 yet leaves the frame in place, since both records still name it. The frame goes
    // when the last of them is deleted.
    EXPECT_EQ(s->frames()->remove_name_entry(index), 0);
    EXPECT_EQ(delete_ta_info(*s, uuid(1)), 0);
    EXPECT_EQ(s->frames()->loaded(FRAME_NAME), 1u);
    Ta_info got{};
    EXPECT_EQ(get_ta_info(*s, uuid(2), &got), 0);
    EXPECT_STREQ(got.name, "shared");
    EXPECT_EQ(delete_ta_info(*s, uuid(2)), 0);
    EXPECT_EQ(s->frames()->loaded(FRAME_NAME), 0u);
    auto again = reboot(s);
    EXPECT_EQ(again->frames()->loaded(FRAME_NAME), 0u);
    EXPECT_EQ(again->frames()->loaded(FRAME_TA_INFO), 0u);
    // Offset 4 holds the count of type 0, the names, so the removal has reached RPMB too.
    EXPECT_EQ(le32(rpmb_memory::block(control_block), 4), 0u);
}

}  // namespace
