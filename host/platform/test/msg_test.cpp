// Message tags and the message stream.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/msg_stream.h"
#include "platform/msgtag.h"

namespace {

using namespace plat;

// Checks how a message is described by its tag and carried by Msg_stream. The tag tests cover the
// 16-bit label and the room that words and items take together. The stream tests put values in,
// pass the registers through transfer(), which stores one stream and loads another under the tag,
// and read them back in the same order. The rest probes the limits: full messages, claims larger
// than the registers, and reads past the end.
struct Label_case {
    int in;
    int out;
};

class Tag_label : public ::testing::TestWithParam<Label_case> {};

TEST_P(Tag_label, IsSixteenBitsSignExtended)
{
    Msgtag t(GetParam().in, 3, 1);
    EXPECT_EQ(t.label(), GetParam().out);
    EXPECT_EQ(t.words(), 3u);
    EXPECT_EQ(t.items(), 1u);
    EXPECT_FALSE(t.has_error());
}

// Only the low 16 bits count: 0x5EADBEEF keeps 0xBEEF, which is 48879 - 65536 = -16657. 0x4001 has
// bit 15 clear and stays positive.
INSTANTIATE_TEST_SUITE_P(Labels, Tag_label,
                         ::testing::Values(Label_case{0, 0}, Label_case{-2, -2}, Label_case{-39, -39},
                                           Label_case{0x4001, 0x4001}, Label_case{-11, -11},
                                           Label_case{static_cast<int>(0x5EADBEEF), -16657},
                                           Label_case{0xBEEF, -16657}, Label_case{38, 38}));

TEST(Tag, FitsCountsItemsAsTwoWords)
{
    EXPECT_TRUE(Msgtag(0, 63).fits());
    EXPECT_FALSE(Msgtag(0, 64).fits());
    // 61 words and one item take 61 + 2 = 63 registers, which just fits; one more word makes 64.
    EXPECT_TRUE(Msgtag(0, 61, 1).fits());
    EXPECT_FALSE(Msgtag(0, 62, 1).fits());
}

// Round trip through the registers, as from a client to a server.
Msg_stream transfer(const Msg_stream &out, int label)
{
    uint32_t mr[64] = {};
    // The register copy is all that passes between the two streams, so nothing but the stored
    // words and the tag can reach the reader.
    out.store(mr);
    Msg_stream in;
    in.load(out.out_tag(label), mr);
    return in;
}

TEST(Stream, WordsBytesAndStringsRoundTrip)
{
    Msg_stream s;
    s.put_u8(7);
    s.put_u32(0x11223344);  // aligned to 4
    s.put_u64(0x8877665544332211ull);
    s.put_string("abcde", 5);
    s.put_u8(9);
    s.put_le32(0xA1B2C3D4);  // unaligned
    Msg_stream in = transfer(s, 5);
    EXPECT_EQ(in.label(), 5);
    EXPECT_EQ(in.get_u8(), 7);
    EXPECT_EQ(in.get_u32(), 0x11223344u);
    EXPECT_EQ(in.get_u64(), 0x8877665544332211ull);
    // The zeroed buffer supplies the terminator that the string comparison needs after the five
    // bytes.
    char buf[8] = {};
    EXPECT_EQ(in.get_string(buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(in.get_u8(), 9);
    EXPECT_EQ(in.get_le32(), 0xA1B2C3D4u);
    EXPECT_EQ(in.get_u32(), 0u);  // past the end
    EXPECT_EQ(in.get_u8(), 0u);
}

TEST(Stream, PutsPastTheAreaAreDropped)
{
    Msg_stream s;
    uint8_t big[300];
    for (unsigned i = 0; i < sizeof big; ++i)
        big[i] = static_cast<uint8_t>(i);
    // 63 registers hold 252 bytes, so the last 48 of the 300 are dropped.
    s.put_bytes(big, sizeof big);
    EXPECT_EQ(s.out_tag(0).words(), 63u);
    EXPECT_FALSE(s.put_cap(Cap::from_slot(1), 0));
    Msg_stream in = transfer(s, 0);
    // got is not initialised, so the zeroes expected from byte 252 on must have been written by
    // get_bytes itself.
    uint8_t got[300];
    in.get_bytes(got, sizeof got);
    EXPECT_EQ(std::memcmp(got, big, 252), 0);
    for (unsigned i = 252; i < 300; ++i)
        EXPECT_EQ(got[i], 0);
}

TEST(Stream, ItemIsAppendedOnlyIfItFits)
{
    Msg_stream s;
    for (int i = 0; i < 61; ++i)
        s.put_u32(i);
    EXPECT_TRUE(s.put_cap(Cap::from_slot(3), 0x7));
    EXPECT_FALSE(s.put_cap(Cap::from_slot(4), 0x7));
    EXPECT_TRUE(s.out_tag(0).fits());
    uint32_t mr[64] = {};
    s.store(mr);
    // An item follows the data words as two registers, the rights first and then the capability.
    EXPECT_EQ(mr[61], 0x7u);
    EXPECT_EQ(mr[62], Cap::from_slot(3).raw());
    // Data after an item may only use the room that is left.
    s.put_u32(99);
    // One more word would need 61 + 1 + 2 = 64 registers, so it is dropped and the count stays.
    EXPECT_EQ(s.out_tag(0).words(), 61u);
}

// A tag may claim more words and items than the 63 registers hold; the
// stream keeps only what was received.
TEST(Stream, TagIsBoundedByWhatWasReceived)
{
    uint32_t mr[Utcb::mr_count] = {};
    for (unsigned i = 0; i < Utcb::mr_count; ++i)
        mr[i] = 100 + i;
    Msg_stream s;
    s.load(Msgtag(3, 1, 63), mr);
    EXPECT_EQ(s.label(), 3);
    EXPECT_EQ(s.tag().words(), 1u);
    EXPECT_EQ(s.items(), 31u);  // 1 + 31 * 2 words
    // Item 30 occupies registers 61 and 62, the last two of the message, and its capability is the
    // second of them.
    EXPECT_EQ(s.item_cap(30).raw(), mr[1 + 2 * 30 + 1]);
    EXPECT_FALSE(s.item_cap(31).is_valid());
    EXPECT_FALSE(s.item_cap(62).is_valid());
    EXPECT_EQ(s.item_rights(62), 0u);

    // The claimed 127 words are cut to the 63 there are, which leaves no room for any of the five
    // claimed items.
    s.load(Msgtag(3, 127, 5), mr);
    EXPECT_EQ(s.tag().words(), Msgtag::max_words);
    EXPECT_EQ(s.items(), 0u);
    EXPECT_EQ(s.get_left(), Msg_stream::area_bytes);
}

TEST(Stream, StringLengthBeyondTheMessageReadsZeroes)
{
    Msg_stream s;
    s.put_u32(1000);  // a length word larger than what follows
    s.put_bytes("xy", 2);
    Msg_stream in = transfer(s, 0);
    char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    // The return value is the claimed length, not the number of bytes copied, so callers must
    // bound it themselves before using it as a length.
    EXPECT_EQ(in.get_string(buf, sizeof buf), 1000u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(buf[1], 'y');
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(in.get_u32(), 0u);
}

}  // namespace
