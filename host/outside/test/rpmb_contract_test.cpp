// The RPMB client library's contract (vkrpmb/rpmb.h), checked on the
// in-memory backend; the parts that do not use its knobs hold for any backend
// of a fresh, zero-filled area of at least 800 blocks.
#include <gtest/gtest.h>

#include <vector>

#include "vkrpmb/rpmb.h"
#include "vkrpmb/rpmb_memory.h"

namespace {

class Rpmb_contract : public testing::Test {
protected:
    void SetUp() override { rpmb_memory::reset(1024); }
    void TearDown() override { rpmb_memory::reset(1024); }
};

TEST_F(Rpmb_contract, CallsNeedOneOpenBracket)
{
    uint8_t buf[256] = {};
    EXPECT_EQ(rpmb_get_block_count(), RPMB_ERR_NOT_OPEN);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf, 256), RPMB_ERR_NOT_OPEN);
    ASSERT_EQ(rpmb_open(), 0);
    EXPECT_EQ(rpmb_open(), RPMB_ERR_BUSY);
    EXPECT_EQ(rpmb_get_block_space_limit(), 256);
    EXPECT_GE(rpmb_get_block_count(), 800);
    EXPECT_EQ(rpmb_get_key_status(), RPMB_KEY_MATCHED);
    EXPECT_EQ(rpmb_close(), 0);
    EXPECT_EQ(rpmb_cp_write_blocks(0, buf, 256), RPMB_ERR_NOT_OPEN);
}

TEST_F(Rpmb_contract, RangesAndLengths)
{
    ASSERT_EQ(rpmb_open(), 0);
    const int blocks = rpmb_get_block_count();
    std::vector<uint8_t> buf(512, 0x3C);
    EXPECT_EQ(rpmb_cp_read_blocks(0, nullptr, 256), RPMB_ERR_ARG);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf.data(), 0), RPMB_ERR_ARG);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf.data(), 100), RPMB_ERR_ARG);
    EXPECT_EQ(rpmb_cp_write_blocks(static_cast<uint32_t>(blocks) - 1, buf.data(), 512), RPMB_ERR_ARG);
    EXPECT_EQ(rpmb_cp_write_blocks(0xFFFFFFFFu, buf.data(), 256), RPMB_ERR_ARG);
    // What is written reads back, block for block.
    ASSERT_EQ(rpmb_cp_write_blocks(static_cast<uint32_t>(blocks) - 2, buf.data(), 512), 0);
    std::vector<uint8_t> back(512, 0);
    ASSERT_EQ(rpmb_cp_read_blocks(static_cast<uint32_t>(blocks) - 2, back.data(), 512), 0);
    EXPECT_EQ(back, buf);
    rpmb_close();
}

TEST_F(Rpmb_contract, CutWriteLeavesAPrefixOfWholeBlocks)
{
    std::vector<uint8_t> data(4 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(1 + i / 256);
    for (uint32_t cut = 0; cut <= 4; ++cut) {
        rpmb_memory::reset(1024);
        rpmb_memory::cut_power_after(cut);
        ASSERT_EQ(rpmb_open(), 0);
        EXPECT_EQ(rpmb_cp_write_blocks(10, data.data(), 1024), cut < 4 ? RPMB_ERR_NO_DEVICE : 0);
        if (cut == 4)
            rpmb_close();
        EXPECT_EQ(rpmb_open(), cut < 4 ? RPMB_ERR_NO_DEVICE : 0);
        if (cut == 4)
            rpmb_close();
        rpmb_memory::power_on();
        for (uint32_t b = 0; b < 4; ++b)
            EXPECT_EQ(rpmb_memory::block(10 + b), std::vector<uint8_t>(256, b < cut ? 1 + b : 0))
                << cut << " " << b;
    }
}

TEST_F(Rpmb_contract, FaultKnobs)
{
    uint8_t buf[256] = {};
    rpmb_memory::set_open_result(RPMB_NOT_READY);
    EXPECT_EQ(rpmb_open(), RPMB_NOT_READY);
    EXPECT_FALSE(rpmb_memory::bracket_open());
    rpmb_memory::set_open_result(0);
    rpmb_memory::set_key_status(RPMB_KEY_MISMATCH);
    ASSERT_EQ(rpmb_open(), 0);
    EXPECT_EQ(rpmb_get_key_status(), RPMB_KEY_MISMATCH);
    rpmb_memory::fail_reads(2);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf, 256), 0);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf, 256), RPMB_ERR_IO);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf, 256), 0);
    rpmb_memory::fail_block_writes(1);
    buf[0] = 9;
    EXPECT_EQ(rpmb_cp_write_blocks(3, buf, 256), RPMB_ERR_IO);
    EXPECT_EQ(rpmb_memory::block(3)[0], 0);
    EXPECT_EQ(rpmb_cp_write_blocks(3, buf, 256), 0);
    EXPECT_EQ(rpmb_memory::block(3)[0], 9);
    rpmb_close();
}

}  // namespace
