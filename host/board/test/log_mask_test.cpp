/*
 * Runs the masking of log bytes in two ways, through a Log_mask object that holds a key and
 * through the free function log_mask_bytes, and requires them to agree. Refusals are checked by
 * their labels: -38 without a key, -22 for a bad key length or a short output buffer.
 */
#include "board/log_mask.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace board;

std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(Log_mask, NoKeyNoTransform)
{
    Log_mask m;
    std::vector<uint8_t> in = bytes(8, 1), out(8, 0);
    EXPECT_EQ(m.transform(in, out).label, -38);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(m.has_key());
}

TEST(Log_mask, KeyLengthsOutsideTheRangeAreRefused)
{
    Log_mask m;
    EXPECT_EQ(m.set_key(bytes(Log_mask::min_key - 1, 0)).label, -22);
    EXPECT_EQ(m.set_key(bytes(Log_mask::max_key + 1, 0)).label, -22);
    EXPECT_FALSE(m.has_key());
    EXPECT_EQ(m.set_key(bytes(32, 0)).label, 0);
    EXPECT_TRUE(m.has_key());
}

TEST(Log_mask, TheTransformIsKeyedAndUndone)
{
    Log_mask m;
    const auto key = bytes(32, 0x40);
    ASSERT_EQ(m.set_key(key).label, 0);
    // The lengths straddle the 32-byte key at 31, 32 and 33.
    for (size_t n : {1u, 31u, 32u, 33u, 123u, 240u}) {
        std::vector<uint8_t> in = bytes(n, 7), out(n), back(n), other(n);
        ASSERT_EQ(m.transform(in, out).label, 0);
        EXPECT_NE(out, in) << n;
        std::vector<uint8_t> expected(n);
        log_mask_bytes(key, in, expected);
        EXPECT_EQ(out, expected) << n;
        // Applying the function again with the same key restores the input, so one routine serves
        // both directions.
        log_mask_bytes(key, out, back);
        EXPECT_EQ(back, in) << n;
        log_mask_bytes(bytes(32, 0x41), in, other);
        EXPECT_NE(other, out) << n;
    }
    std::vector<uint8_t> in(4), short_out(3);
    EXPECT_EQ(m.transform(in, short_out).label, -22);
}

}  // namespace
