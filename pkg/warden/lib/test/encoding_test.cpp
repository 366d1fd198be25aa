// Hex text, byte order and the DER writer as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(HexCodec, DecodeCheckedTable)
{
    struct Case {
        const char *hex;
        uint32_t room;
        int result;
        Bytes out;
    };
    const Case cases[] = {
        {"00ff10", 8, 0, {0x00, 0xff, 0x10}},
        {"AbCd", 2, 0, {0xab, 0xcd}},
        {"abc", 2, 0, {0xab, 0xc0}},  // an odd last digit is the high half of a last byte
        {"abcd", 1, -1, {}},          // does not fit
        {"", 4, -1, {}},
        {"0g", 4, -1, {}},
    };
    for (const Case &c : cases) {
        uint8_t out[8] = {};
        // Carries the room in and the byte count out, so each case needs its own copy.
        uint32_t len = c.room;
        EXPECT_EQ(hex_decode_checked(c.hex, out, &len), c.result) << c.hex;
        // The output is compared only after success, since a failing call may have written some
        // bytes already.
        if (c.result == 0) {
            EXPECT_EQ(Bytes(out, out + len), c.out) << c.hex;
        }
    }
    uint32_t len = 4;
    uint8_t out[4];
    EXPECT_EQ(hex_decode_checked(nullptr, out, &len), -1);
    EXPECT_EQ(hex_decode_checked("00", nullptr, &len), -1);
}

TEST(HexCodec, DecodeStaysInsideTheGivenLength)
{
    // The 0xEE bytes are markers: a write beyond the two expected bytes would show in the
    // comparison.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Only len digits are read, though the text goes on.
    EXPECT_EQ(hex_decode(out, "0102030405", 4), 2);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x01, 0x02, 0xEE, 0xEE}));
    // A shorter text ends the conversion: the bytes written are answered.
    EXPECT_EQ(hex_decode(out, "ab", 4), 1);
    // A non-hex digit counts as 0.
    EXPECT_EQ(hex_decode(out, "x1z2", 4), 2);
    // x and z become zero halves, so "x1" gives 0x01 and "z2" gives 0x02.
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x01, 0x02}));
    EXPECT_EQ(hex_decode(out, "abc", 3), -1);
}

TEST(HexCodec, EncodeIsUpperCase)
{
    // Exactly the room needed: 4 bytes make 8 digits, plus the terminating zero.
    char text[9];
    const uint8_t in[] = {0x00, 0x9a, 0xbc, 0xff};
    EXPECT_EQ(hex_encode(text, in, 4), 0);
    EXPECT_STREQ(text, "009ABCFF");
    EXPECT_EQ(hex_encode(text, in, 0), -1);
    EXPECT_EQ(hex_encode(nullptr, in, 1), -1);
}

TEST(HexCodec, CharToAscii)
{
    uint8_t v = 0;
    for (const auto &[c, want] : {std::pair{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}}) {
        EXPECT_EQ(char_to_ascii(c, &v), 0);
        EXPECT_EQ(v, want);
    }
    EXPECT_EQ(char_to_ascii('g', &v), -1);
    // The digit is valid, so this refusal comes from the null pointer alone.
    EXPECT_EQ(char_to_ascii('1', nullptr), -1);
}

TEST(HexCodec, DumpLayout)
{
    const uint8_t data[18] = {'A', 'B', 0x00, 0x7f, 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'q', 'r'};
    testing::internal::CaptureStdout();
    hex_dump(data, sizeof data);
    const std::string out = testing::internal::GetCapturedStdout();
    // 18 bytes, 0x12 in the heading, give one full line and one with two bytes. Its 14 missing
    // columns take three spaces each in the hex part and one each in the text part; 0x00 and 0x7f
    // are not printable and show as dots.
    EXPECT_EQ(out, "mem len 12\n"
                   "0000000: 41 42 00 7f 7a 01 02 03 04 05 06 07 08 09 0a 0b  AB..z...........\n"
                   "0000010: 71 72" +
                       std::string(14 * 3, ' ') + "  qr" + std::string(14, ' ') + "\n");
}

TEST(BytesReverse, InPlace)
{
    // An odd length leaves the middle byte in place, while the even one below swaps its only pair.
    Bytes odd = {1, 2, 3, 4, 5};
    bytes_reverse(odd.data(), 5);
    EXPECT_EQ(odd, (Bytes{5, 4, 3, 2, 1}));
    Bytes even = {1, 2};
    bytes_reverse(even.data(), 2);
    EXPECT_EQ(even, (Bytes{2, 1}));
    bytes_reverse(even.data(), 0);
    EXPECT_EQ(even, (Bytes{2, 1}));
}

// The bytes a writer put in front of the end of a 16-byte buffer.
class Der_buffer {
public:
    // Where pos starts: the writers move it from here towards start().
    uint8_t *end() { return buf_ + sizeof buf_; }
    // Everything from pos to the end, so after several writes it holds all of their output in
    // reading order.
    Bytes written(const uint8_t *pos) const { return Bytes(pos, buf_ + sizeof buf_); }
    const uint8_t *start() const { return buf_; }

private:
    uint8_t buf_[16] = {};
};

TEST(DerWriter, LengthForms)
{
    // The edges of the three forms: 127 is the last length that fits the short form, 255 the last
    // that fits one byte after 0x81, and 256 the first that needs two after 0x82.
    for (const auto &[length, out] :
         {std::pair<uint32_t, Bytes>{127, {0x7F}}, {255, {0x81, 0xFF}}, {256, {0x82, 0x01, 0x00}}}) {
        Der_buffer b;
        uint8_t *pos = b.end();
        EXPECT_EQ(der_write_length(&pos, b.start(), length), static_cast<int>(out.size())) << length;
        EXPECT_EQ(b.written(pos), out) << length;
    }
    Der_buffer b;
    uint8_t *pos = b.end();
    EXPECT_EQ(der_write_length(&pos, b.start(), 0x10000), -9);  // no form for it here
    EXPECT_EQ(pos, b.end());
}

TEST(DerWriter, IntegerAndSequence)
{
    struct Case {
        Bytes magnitude;
        Bytes out;
    };
    // An empty magnitude is zero and still takes one content byte. 0x80 gets a 0x00 in front,
    // because DER would otherwise read its top bit as a minus sign.
    const Case cases[] = {
        {{}, {0x02, 0x01, 0x00}},
        {{0x7F}, {0x02, 0x01, 0x7F}},
        {{0x80}, {0x02, 0x02, 0x00, 0x80}},
        {{0x01, 0x00, 0x01}, {0x02, 0x03, 0x01, 0x00, 0x01}},
    };
    for (const Case &c : cases) {
        pstm_t n;
        // Room for 4 bytes covers the longest magnitude in the table, which has 3.
        ASSERT_EQ(pstm_init_for_read_unsigned_bin(nullptr, &n, 4), 0);
        ASSERT_EQ(pstm_read_unsigned_bin(&n, c.magnitude.data(), static_cast<uint32_t>(c.magnitude.size())),
                  0);
        Der_buffer b;
        uint8_t *pos = b.end();
        const int n_int = der_write_integer(&pos, b.start(), &n);
        EXPECT_EQ(n_int, static_cast<int>(c.out.size()));
        EXPECT_EQ(b.written(pos), c.out);
        // pos is already in front of the integer, so the header lands directly before it. The
        // content is at most 5 bytes, so the tag and a short-form length make 2.
        EXPECT_EQ(der_write_sequence_header(&pos, b.start(), static_cast<uint32_t>(n_int)), 2);
        Bytes seq = {0x30, static_cast<uint8_t>(n_int)};
        seq.insert(seq.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(b.written(pos), seq);
        pstm_clear(&n);
    }
}

TEST(DerWriter, NoRoomWritesNothing)
{
    uint8_t buf[3] = {};
    pstm_t n;
    // The top bit is set, so the INTEGER takes a tag, a length, a 0x00 and these two bytes,
    // against a room of 3.
    const uint8_t big[] = {0x80, 0x01};
    ASSERT_EQ(pstm_init_for_read_unsigned_bin(nullptr, &n, 2), 0);
    ASSERT_EQ(pstm_read_unsigned_bin(&n, big, 2), 0);
    uint8_t *pos = buf + sizeof buf;
    EXPECT_EQ(der_write_integer(&pos, buf, &n), -9);  // needs 5 bytes
    EXPECT_EQ(pos, buf + sizeof buf);
    pos = buf + 1;
    // Content of 200 bytes needs the header 30 81 C8, three bytes where one is free. pos has to
    // stay put even though a single byte would have fitted.
    EXPECT_EQ(der_write_sequence_header(&pos, buf, 200), -9);
    EXPECT_EQ(pos, buf + 1);
    // With pos at start there is no room at all, so even a one-byte length is refused.
    pos = buf;
    EXPECT_EQ(der_write_length(&pos, buf, 1), -9);
    pstm_clear(&n);
}

}  // namespace
