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

#define RPMB_CONTRACT_FIXTURE Rpmb_contract
#include "rpmb_contract_cases.inc"

TEST_F(Rpmb_contract, CutWriteLeavesAPrefixOfWholeBlocks)
{
    // Each block gets its own non-zero byte (bytes 0-255 hold 1, bytes 256-511 hold 2), so a
    // written block can't pass for a zero-filled one or for its neighbour.
    std::vector<uint8_t> data(4 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(1 + i / 256);
    // A cut of 4 lets all four blocks through, so the same loop covers the write that succeeds.
    for (uint32_t cut = 0; cut <= 4; ++cut) {
        // Blocks written in the previous round would otherwise count as written in this one.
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
        // With cut 2, blocks 10 and 11 hold 1 and 2, while 12 and 13 are still zero.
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
    // The argument counts reads from here, starting at 1: the first passes, the second fails, and
    // the third passes again without a reset.
    rpmb_memory::fail_reads(2);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf, 256), 0);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf, 256), RPMB_ERR_IO);
    EXPECT_EQ(rpmb_cp_read_blocks(0, buf, 256), 0);
    // The failed write must leave block 3 at zero, and the same call repeated must go through.
    rpmb_memory::fail_block_writes(1);
    buf[0] = 9;
    EXPECT_EQ(rpmb_cp_write_blocks(3, buf, 256), RPMB_ERR_IO);
    EXPECT_EQ(rpmb_memory::block(3)[0], 0);
    EXPECT_EQ(rpmb_cp_write_blocks(3, buf, 256), 0);
    EXPECT_EQ(rpmb_memory::block(3)[0], 9);
    rpmb_close();
}

}  // namespace
