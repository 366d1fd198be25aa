// DER writers: known encodings, the room checks, and round trips through the readers.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "vkcrypto/asn1.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A buffer written backwards; `room` bytes are available in front of the end.
struct Out {
    // The 0xEE fill makes untouched bytes recognisable, which NoRoomWritesNothing relies on when
    // it compares the whole buffer.
    Bytes buf;
    // Must stay declared after buf: members are initialised in declaration order, and pos is
    // computed from buf.data(). A copied Out would keep pointing into the buffer of the source.
    unsigned char *pos;
    explicit Out(size_t room) : buf(room, 0xEE), pos(buf.data() + buf.size()) {}
    const unsigned char *start() const { return buf.data(); }
    // The writers move pos down towards start(), so the encoding is the range from pos to the end,
    // already in reading order. With nothing written the range is empty.
    Bytes written() const { return Bytes(static_cast<const unsigned char *>(pos), buf.data() + buf.size()); }
};

// The cases sit on both sides of each change of form: 127 is the last length that fits one byte,
// 128 needs 0x81 and one length byte, 256 needs 0x82 and two.
TEST(AsnWrite, Lengths)
{
    struct Case {
        uint32_t len;
        Bytes der;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {65535, {0x82, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        Out o(8);
        EXPECT_EQ(putAsnLength(&o.pos, o.start(), c.len), static_cast<int32_t>(c.der.size()));
        EXPECT_EQ(o.written(), c.der);
    }
    // Lengths of 64 KiB and more have no two-byte form: refused, not cut to 16 bits.
    Out o(8);
    EXPECT_EQ(putAsnLength(&o.pos, o.start(), 65536), -9);
    EXPECT_EQ(putAsnSequenceHdr(&o.pos, o.start(), 70000), -9);
    // Both refused calls shared this buffer, so an empty result shows that neither of them moved
    // pos.
    EXPECT_EQ(o.written(), Bytes{});
}

// Loads a big-endian magnitude into a pstm_t, encodes it and returns a copy of the encoding. It
// also checks that the returned count equals the distance pos moved. The 600 bytes of room are
// ample for the longest caller, which needs 261.
Bytes write_bigint(const Bytes &magnitude)
{
    pstm_t big{};
    EXPECT_EQ(pstm_init(nullptr, &big), 0);
    EXPECT_EQ(pstm_read_unsigned_bin(&big, magnitude.data(), static_cast<uint32_t>(magnitude.size())), 0);
    Out o(600);
    int32_t n = putAsnBigInt(nullptr, &o.pos, o.start(), &big);
    pstm_clear(&big);
    EXPECT_EQ(n, static_cast<int32_t>(o.written().size()));
    return o.written();
}

TEST(AsnWrite, BigInt)
{
    // 0x80 has its top bit set and would read back as negative, so a 0x00 goes in front and the
    // content grows to two bytes. 0x7F needs no such byte.
    EXPECT_EQ(write_bigint({0x80}), (Bytes{0x02, 0x02, 0x00, 0x80}));
    EXPECT_EQ(write_bigint({0x7F}), (Bytes{0x02, 0x01, 0x7F}));
    EXPECT_EQ(write_bigint({}), (Bytes{0x02, 0x01, 0x00}));  // zero has one content byte
    // Leading zeros of the input are not part of the value: 00 01 00 is 256 and encodes as 01 00.
    EXPECT_EQ(write_bigint({0x00, 0x01, 0x00}), (Bytes{0x02, 0x02, 0x01, 0x00}));
    // 0xC1 has its top bit set, so the 256 bytes gain a zero byte and the content is 257 = 0x0101
    // bytes long. Tag, 0x82 and two length bytes make the 4 in the expected size.
    Bytes big(256, 0xC1);
    Bytes der = write_bigint(big);
    ASSERT_EQ(der.size(), 4u + 1 + 256);
    EXPECT_EQ(Bytes(der.begin(), der.begin() + 5), (Bytes{0x02, 0x82, 0x01, 0x01, 0x00}));

    // Negative values have no magnitude-only encoding.
    pstm_t neg{};
    ASSERT_EQ(pstm_init(nullptr, &neg), 0);
    pstm_set_digit(&neg, 5);
    // Setting the sign field by hand turns the 5 into -5; the digits stay the same, so the refusal
    // depends on the sign alone.
    neg.sign = PSTM_NEG;
    Out o(16);
    EXPECT_EQ(putAsnBigInt(nullptr, &o.pos, o.start(), &neg), -6);
    pstm_clear(&neg);
}

TEST(AsnWrite, SmallIntMinimalTwosComplement)
{
    struct Case {
        int32_t v;
        Bytes der;
    };
    // A byte is dropped only while the sign survives: -128 fits in 0x80, but -129 is FF 7F,
    // because 7F alone would read as +127. Likewise -200 is 65536 - 200 = 0xFF38.
    const Case cases[] = {
        {0, {0x02, 0x01, 0x00}},
        {127, {0x02, 0x01, 0x7F}},
        {128, {0x02, 0x02, 0x00, 0x80}},
        {256, {0x02, 0x02, 0x01, 0x00}},
        {-1, {0x02, 0x01, 0xFF}},
        {-128, {0x02, 0x01, 0x80}},
        {-129, {0x02, 0x02, 0xFF, 0x7F}},
        {-200, {0x02, 0x02, 0xFF, 0x38}},
        {65537, {0x02, 0x03, 0x01, 0x00, 0x01}},
        {INT32_MAX, {0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}},
        {INT32_MIN, {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        Out o(8);
        EXPECT_EQ(putAsnSmallInt(&o.pos, o.start(), c.v), static_cast<int32_t>(c.der.size()));
        EXPECT_EQ(o.written(), c.der) << c.v;
        // The reader gets its own pointer to advance, starting at the first byte of the encoding
        // just written.
        const unsigned char *p = o.pos;
        int32_t back = 0;
        ASSERT_EQ(readAsnSmallInt(&p, static_cast<uint32_t>(c.der.size()), &back), 0);
        EXPECT_EQ(back, c.v);
    }
}

TEST(AsnWrite, Elements)
{
    // Content bytes of the OID only; the writer adds the tag and length in front.
    const Bytes sha256Rsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
    Out o(64);
    // With 0 as the last argument the writer adds a NULL as parameters: 2 + 9 for the OID and 2
    // for the NULL give 13 = 0x0D, and the outer header brings the total to 15.
    EXPECT_EQ(putAsnAlgorithmId(&o.pos, o.start(), sha256Rsa.data(), 9, 0), 15);
    EXPECT_EQ(o.written(), (Bytes{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01,
                                  0x0B, 0x05, 0x00}));

    // Parameters written first are covered by the identifier's SEQUENCE.
    Out q(64);
    const unsigned char curve[] = {0x06, 0x01, 0x2B};
    ASSERT_EQ(putAsnBytes(&q.pos, q.start(), curve, 3), 3);
    // The last argument says how many parameter bytes already lie behind pos. The SEQUENCE length
    // is 4 + 3 = 7, and the returned 9 includes those 3 bytes although this call did not write
    // them.
    EXPECT_EQ(putAsnAlgorithmId(&q.pos, q.start(), sha256Rsa.data(), 2, 3), 9);
    EXPECT_EQ(q.written(), (Bytes{0x30, 0x07, 0x06, 0x02, 0x2A, 0x86, 0x06, 0x01, 0x2B}));

    Out b(16);
    const unsigned char bits[] = {0xAB, 0xC0};
    // 12 bits fill two bytes and leave 4 bits unused. The content length of 3 counts the byte
    // holding that number as well as the two data bytes.
    EXPECT_EQ(putAsnBitString(&b.pos, b.start(), bits, 12), 5);
    EXPECT_EQ(b.written(), (Bytes{0x03, 0x03, 0x04, 0xAB, 0xC0}));

    Out e(64);
    const unsigned char octets[] = {1, 2, 3};
    // Calls run from the last element to the first, since each one writes in front of the
    // previous. Their results 5 + 3 + 3 + 2 + 4 add up to the 17 given to the SEQUENCE header,
    // which itself returns only its own 2 bytes.
    EXPECT_EQ(putAsnOctetString(&e.pos, e.start(), octets, 3), 5);
    // Any non-zero argument must come out as 0xFF, the DER form of TRUE; the 7 itself must not
    // reach the output.
    EXPECT_EQ(putAsnBoolean(&e.pos, e.start(), 7), 3);
    EXPECT_EQ(putAsnBoolean(&e.pos, e.start(), 0), 3);
    EXPECT_EQ(putAsnNull(&e.pos, e.start()), 2);
    EXPECT_EQ(putAsnOid(&e.pos, e.start(), octets, 2), 4);
    EXPECT_EQ(putAsnSequenceHdr(&e.pos, e.start(), 17), 2);
    EXPECT_EQ(putAsnByte(&e.pos, e.start(), 0xA0), 1);
    EXPECT_EQ(e.written(), (Bytes{0xA0, 0x30, 0x11, 0x06, 0x02, 0x01, 0x02, 0x05, 0x00, 0x01,
                                  0x01, 0x00, 0x01, 0x01, 0xFF, 0x04, 0x03, 0x01, 0x02, 0x03}));
    // Skips the single 0xA0 byte; what remains is the 2-byte header and 17 bytes of content, hence
    // the 19.
    const unsigned char *p = e.pos + 1;
    uint32_t seqLen;
    ASSERT_EQ(readAsnSequence(&p, 19, &seqLen), 0);
    EXPECT_EQ(seqLen, 17u);
}

// Every writer, given one byte less room than its element needs, refuses and
// writes nothing.
TEST(AsnWrite, NoRoomWritesNothing)
{
    // Only the first byte is 0x12, the rest are zero. Read as a 200-byte number it has a non-zero
    // first byte with a clear top bit, so nothing is dropped or added: 1 tag, 2 length and 200
    // content bytes make the 203 below.
    const unsigned char data[300] = {0x12};
    pstm_t big{};
    ASSERT_EQ(pstm_init(nullptr, &big), 0);
    ASSERT_EQ(pstm_read_unsigned_bin(&big, data, 200), 0);
    struct Writer {
        // Exact size of the encoding that put produces, headers included; the loop derives both
        // the fitting and the short buffer from it. It must be at least 1, since the loop
        // subtracts one.
        size_t need;
        std::function<int32_t(unsigned char **, const unsigned char *)> put;
    };
    const Writer writers[] = {
        {3, [&](unsigned char **p, const unsigned char *s) { return putAsnBytes(p, s, data, 3); }},
        {3, [&](unsigned char **p, const unsigned char *s) { return putAsnLength(p, s, 300); }},
        {1, [&](unsigned char **p, const unsigned char *s) { return putAsnByte(p, s, 1); }},
        {203, [&](unsigned char **p, const unsigned char *s) { return putAsnBigInt(nullptr, p, s, &big); }},
        {4, [&](unsigned char **p, const unsigned char *s) { return putAsnSequenceHdr(p, s, 300); }},
        {2, [&](unsigned char **p, const unsigned char *s) { return putAsnNull(p, s); }},
        {7, [&](unsigned char **p, const unsigned char *s) { return putAsnOid(p, s, data, 5); }},
        {3, [&](unsigned char **p, const unsigned char *s) { return putAsnBoolean(p, s, 1); }},
        {4, [&](unsigned char **p, const unsigned char *s) { return putAsnSmallInt(p, s, 128); }},
        {5, [&](unsigned char **p, const unsigned char *s) { return putAsnBitString(p, s, data, 12); }},
        {260, [&](unsigned char **p, const unsigned char *s) { return putAsnOctetString(p, s, data, 256); }},
    };
    for (const Writer &w : writers) {
        Out fits(w.need);
        EXPECT_EQ(w.put(&fits.pos, fits.start()), static_cast<int32_t>(w.need));
        // An exact fit ends with pos on the very first byte, so a room check that is off by one
        // fails here.
        EXPECT_EQ(fits.pos, fits.start());
        Out shy(w.need - 1);
        EXPECT_EQ(w.put(&shy.pos, shy.start()), -9);
        EXPECT_EQ(shy.written(), Bytes{});
        // Checking pos alone would miss a writer that stores some bytes before noticing the
        // shortage; the fill pattern shows that the buffer itself was left alone.
        EXPECT_EQ(shy.buf, Bytes(w.need - 1, 0xEE));
    }
    // The lambdas hold big by reference, so it can be cleared only after the last of them has run.
    pstm_clear(&big);
}

}  // namespace
