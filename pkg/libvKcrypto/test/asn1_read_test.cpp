// DER readers: known answers, refused forms, and malformed input read from
// buffers of exactly their size (the sanitizer build reports any read past them).
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "vkcrypto/asn1.h"
#include "vkcrypto/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks the DER readers against byte strings built in place, many of them in tables that pair an
// input with its expected return code. A reader takes the address of a cursor and the number of
// bytes left, and on success moves the cursor past what it read; where a test checks the cursor
// after a refusal, it must still stand at the start. Table inputs are copied into a vector of
// their own size before the call, so that a read beyond the data leaves the allocation. Joining
// byte strings with + lets a short header be put before a long filler body.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// valLen and consumed are checked on refused rows too, where both must be 0.
struct LengthCase {
    Bytes in;
    int32_t rc;
    uint32_t valLen;
    size_t consumed;
};

TEST(AsnRead, Length)
{
    // The accepted rows sit on the edges of the length forms: 127 is the last value for one byte,
    // 128 the first that needs 0x81 and 256 the first that needs 0x82. For the indefinite form
    // 0x80 the reader reports the bytes left, here 2, under its own return code. The last row is
    // refused because 255 fits the shorter form 0x81 0xFF.
    const LengthCase cases[] = {
        {{0x05, 1, 2, 3, 4, 5}, 0, 5, 1},
        {Bytes{0x7F} + Bytes(127), 0, 127, 1},
        {Bytes{0x81, 0x80} + Bytes(128), 0, 128, 2},
        {Bytes{0x82, 0x01, 0x00} + Bytes(256), 0, 256, 3},
        {{0x80, 1, 2}, ASN_UNKNOWN_LEN, 2, 1},
        {{}, -9, 0, 0},
        {{0x81}, -9, 0, 0},                    // truncated long form
        {{0x82, 0x01}, -9, 0, 0},              // truncated long form
        {{0x83, 0x01, 0x00, 0x00}, -9, 0, 0},  // three length bytes are not read
        {{0xFF}, -9, 0, 0},
        {{0x06, 1, 2}, -9, 0, 0},                 // longer than the data
        {{0x81, 0x05, 1, 2, 3, 4, 5}, -9, 0, 0},  // not the shortest form
        {Bytes{0x82, 0x00, 0xFF} + Bytes(255), -9, 0, 0},
    };
    for (const LengthCase &c : cases) {
        Bytes buf = c.in;  // exactly sized
        const unsigned char *p = buf.data();
        // Preset to a value that no row expects, so a reader that leaves len unwritten is noticed.
        uint32_t len = 99;
        EXPECT_EQ(readAsnLength(&p, static_cast<uint32_t>(buf.size()), &len), c.rc);
        EXPECT_EQ(len, c.valLen);
        EXPECT_EQ(static_cast<size_t>(p - buf.data()), c.consumed);
    }
}

TEST(AsnRead, SequenceAndSetHeaders)
{
    Bytes seq = {0x30, 0x03, 0x02, 0x01, 0x05};
    const unsigned char *p = seq.data();
    uint32_t len;
    ASSERT_EQ(readAsnSequence(&p, 5, &len), 0);
    EXPECT_EQ(len, 3u);
    // Only the two header bytes are consumed; the cursor then stands on the content.
    EXPECT_EQ(p, seq.data() + 2);

    struct Bad {
        Bytes in;
        int32_t rc;
    };
    // The header declares 0xC8 = 200 content bytes but only 147 follow. The loose reader is
    // expected to refuse this as well.
    Bytes claims200 = Bytes{0x30, 0x81, 0xC8} + Bytes(147);
    const Bad bad[] = {
        {claims200, -9},     {{0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}, -31},  // indefinite
        {{0x31, 0x00}, -31}, {{}, -31},
        {{0x30}, -9},
    };
    for (const Bad &b : bad) {
        Bytes buf = b.in;
        const unsigned char *q = buf.data();
        EXPECT_EQ(readAsnSequence(&q, static_cast<uint32_t>(buf.size()), &len), b.rc);
        EXPECT_EQ(q, buf.data());
        // EXPECT_EQ does not stop the test, so the cursor is set back in case the strict reader
        // moved it.
        q = buf.data();
        EXPECT_EQ(readAsnSequenceLoose(&q, static_cast<uint32_t>(buf.size()), &len), b.rc);
    }
    // An empty SET is valid and gives length 0, while the SEQUENCE tag is refused by the SET
    // reader.
    Bytes set = {0x31, 0x00};
    p = set.data();
    EXPECT_EQ(readAsnSet(&p, 2, &len), 0);
    EXPECT_EQ(len, 0u);
    p = seq.data();
    EXPECT_EQ(readAsnSet(&p, 5, &len), -31);
}

TEST(AsnRead, SmallInt)
{
    struct Case {
        Bytes in;
        int32_t rc;
        int32_t val;
    };
    // Content is two's complement: 0x00 0x80 is 128 because the leading zero keeps the sign clear,
    // and 0xFF 0x38 is 65336 - 65536 = -200. Four content bytes are the limit: the five-byte row
    // is refused although its value, 0x01020304, would fit.
    const Case cases[] = {
        {{0x02, 0x01, 0xFF}, 0, -1},
        {{0x02, 0x02, 0x00, 0x80}, 0, 128},
        {{0x02, 0x01, 0x7F}, 0, 127},
        {{0x02, 0x02, 0xFF, 0x38}, 0, -200},
        {{0x02, 0x04, 0x80, 0x00, 0x00, 0x00}, 0, INT32_MIN},
        {{0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}, 0, INT32_MAX},
        {{0x02, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04}, -9, 0},
        {{0x02, 0x02, 0x01}, -9, 0},
        {{0x02, 0x00}, -31, 0},
        {{0x02, 0x80, 0x01, 0x00, 0x00}, -31, 0},
        {{0x04, 0x01, 0x01}, -31, 0},
    };
    for (const Case &c : cases) {
        Bytes buf = c.in;
        const unsigned char *p = buf.data();
        int32_t v = 0;
        EXPECT_EQ(readAsnSmallInt(&p, static_cast<uint32_t>(buf.size()), &v), c.rc);
        // The value and cursor are checked only for accepted rows, each of which must be consumed
        // to its end.
        if (c.rc == 0) {
            EXPECT_EQ(v, c.val);
            EXPECT_EQ(p, buf.data() + buf.size());
        }
    }
}

TEST(AsnRead, AlgorithmIdentifierAndOidSum)
{
    // sha256WithRSAEncryption with NULL parameters
    Bytes alg = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
    const unsigned char *p = alg.data();
    int32_t sum = 0;
    uint32_t paramLen = 99;
    ASSERT_EQ(readAsnAlgorithmId(&p, static_cast<uint32_t>(alg.size()), &sum, &paramLen), 0);
    // The sum adds the nine OID content bytes, without tag and length: 42 + 134 + 72 + 134 + 247 +
    // 13 + 1 + 1 + 11 = 655.
    EXPECT_EQ(sum, 655);
    // NULL parameters are consumed by the reader and count as no parameters, so the cursor ends
    // behind them.
    EXPECT_EQ(paramLen, 0u);
    EXPECT_EQ(p, alg.data() + alg.size());
    p = alg.data();
    ASSERT_EQ(readAsnAlgorithmIdLoose(&p, static_cast<uint32_t>(alg.size()), &sum, &paramLen), 0);
    EXPECT_EQ(p, alg.data() + alg.size());

    // id-ecPublicKey with a curve OID as parameters: left for the caller.
    Bytes ec = {0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    p = ec.data();
    ASSERT_EQ(readAsnAlgorithmId(&p, static_cast<uint32_t>(ec.size()), &sum, &paramLen), 0);
    EXPECT_EQ(sum, 0x2A + 0x86 + 0x48 + 0xCE + 0x3D + 0x02 + 0x01);
    // Ten bytes remain: the curve OID's tag, length and eight content bytes. The cursor is at 11,
    // after the sequence header (2) and the first OID (9).
    EXPECT_EQ(paramLen, 10u);
    EXPECT_EQ(p, ec.data() + 11);

    // Without the parameter check the cursor stops after the OID.
    p = alg.data() + 2;
    // The 13 bytes are the sequence content. A fourth argument of 0 turns the parameter check off,
    // and paramLen is 0 although the two NULL bytes are still unread.
    ASSERT_EQ(readAsnOidSum(&p, 13, &sum, 0, &paramLen), 0);
    EXPECT_EQ(paramLen, 0u);
    EXPECT_EQ(p, alg.data() + 13);

    struct Bad {
        Bytes in;
        int32_t rc;
    };
    const Bad bad[] = {
        {{0x30, 0x00}, -9},
        {{}, -31},
        {{0x30, 0x03, 0x02, 0x01, 0x00}, -31},              // not an OID
        {{0x30, 0x04, 0x06, 0x00, 0x05, 0x00}, -31},        // empty OID
        {{0x30, 0x05, 0x06, 0x01, 0x2A, 0x05, 0x01}, -31},  // NULL with content
        {{0x30, 0x04, 0x06, 0x01, 0x2A, 0x05}, -9},         // NULL cut short
        {{0x30, 0x03, 0x06, 0x05, 0x2A}, -9},               // OID past the sequence
        {{0x30, 0x80, 0x06, 0x01, 0x2A, 0x00, 0x00}, -31},  // indefinite
    };
    for (const Bad &b : bad) {
        Bytes buf = b.in;
        const unsigned char *q = buf.data();
        EXPECT_EQ(readAsnAlgorithmId(&q, static_cast<uint32_t>(buf.size()), &sum, &paramLen), b.rc);
        // The cursor must be back at the start even when the fault lies deep inside, after the
        // sequence header and OID were accepted.
        EXPECT_EQ(q, buf.data());
    }
    const unsigned char *q = alg.data();
    // With no data the loose reader answers -9, where the strict one gave -31 for the empty row
    // above.
    EXPECT_EQ(readAsnAlgorithmIdLoose(&q, 0, &sum, &paramLen), -9);
}

TEST(AsnRead, BigInt)
{
    Bytes der = {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x01};
    const unsigned char *p = der.data();
    pstm_t big{};
    ASSERT_EQ(readAsnBigInt(nullptr, &p, static_cast<uint32_t>(der.size()), &big), 0);
    EXPECT_EQ(p, der.data() + der.size());
    // The leading zero byte only keeps the number positive; the other four bytes fill a single
    // digit.
    EXPECT_EQ(big.used, 1);
    EXPECT_EQ(big.dp[0], 0x80000001u);
    pstm_clear(&big);

    // The length 0x0401 is written out as 1025 and has to agree with ASN_MAX_BIGINT_BYTES. The
    // first content byte has its top bit set, yet the value is read as unsigned and keeps its full
    // size.
    Bytes largest = Bytes{0x02, 0x82, 0x04, 0x01} + Bytes(ASN_MAX_BIGINT_BYTES, 0xAB);
    p = largest.data();
    ASSERT_EQ(readAsnBigInt(nullptr, &p, static_cast<uint32_t>(largest.size()), &big), 0);
    EXPECT_EQ(pstm_unsigned_bin_size(&big), static_cast<int32_t>(ASN_MAX_BIGINT_BYTES));
    pstm_clear(&big);

    // Every refusal here is -31, including the truncated row, for which readAsnSmallInt gives -9.
    const Bytes bad[] = {
        Bytes{0x02, 0x82, 0x04, 0x02} + Bytes(ASN_MAX_BIGINT_BYTES + 1, 0xAB),  // too large
        {0x02, 0x00},
        {0x03, 0x01, 0x01},
        {0x02, 0x03, 0x01, 0x02},
        {0x02, 0x80, 0x01, 0x00, 0x00},
        {},
    };
    for (const Bytes &b : bad) {
        Bytes buf = b;
        const unsigned char *q = buf.data();
        EXPECT_EQ(readAsnBigInt(nullptr, &q, static_cast<uint32_t>(buf.size()), &big), -31);
        EXPECT_EQ(q, buf.data());
        // A refused read leaves no digits allocated, so the loop has nothing to clear.
        EXPECT_EQ(big.dp, nullptr);
    }
}

TEST(AsnRead, OctetStringChunks)
{
    // The cursor stands on the length byte of the constructed OCTET STRING (24 80).
    Bytes der = {0x80, 0x04, 0x02, 0xAA, 0xBB, 0x04, 0x00, 0x04, 0x01, 0xCC, 0x00, 0x00, 0x99};
    const unsigned char *p = der.data();
    unsigned char *out = nullptr;
    uint32_t outLen = 0;
    // The empty chunk 04 00 adds nothing. Reading stops after the end-of-contents pair at offset
    // 12, so the trailing 0x99 stays unread.
    ASSERT_EQ(readAsnOctetStringChunks(nullptr, &p, static_cast<uint32_t>(der.size()), &out, &outLen), 0);
    EXPECT_EQ(Bytes(out, out + outLen), (Bytes{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(p, der.data() + 12);
    // The joined buffer is on the heap and belongs to the caller.
    std::free(out);

    struct Bad {
        Bytes in;
        int32_t rc;
    };
    // Data that ends before the end-of-contents pair gives -9; a wrong byte or a bad chunk length
    // gives -31.
    const Bad bad[] = {
        {{0x80, 0x04, 0x01, 0xAA, 0x00}, -9},  // end-of-contents cut short
        {{0x80, 0x04, 0x01, 0xAA}, -9},
        {{0x80, 0x04, 0x01, 0xAA, 0x00, 0x01}, -31},  // not end-of-contents
        {{0x80, 0x04, 0x05, 0xAA, 0x00, 0x00}, -31},  // chunk past the data
        {{0x80, 0x04, 0x80, 0xAA, 0x00, 0x00}, -31},  // chunk of indefinite length
        {{0x03, 0x04, 0x01, 0xAA}, -31},              // outer length definite
        {{}, -9},
    };
    for (const Bad &b : bad) {
        Bytes buf = b.in;
        const unsigned char *q = buf.data();
        EXPECT_EQ(readAsnOctetStringChunks(nullptr, &q, static_cast<uint32_t>(buf.size()), &out, &outLen),
                  b.rc);
        EXPECT_EQ(q, buf.data());
    }
}

Bytes rsa_public_key_bits(unsigned char unusedBits)
{
    // BIT STRING { SEQUENCE { INTEGER 0x00C3..(1024-bit), INTEGER 65537 } }
    Bytes modulus(129, 0x5A);
    // 0xC3 has its top bit set, so a zero byte goes before it to keep the INTEGER positive. That
    // leaves 128 value bytes, or 1024 bits.
    modulus[0] = 0x00;
    modulus[1] = 0xC3;
    Bytes seq = Bytes{0x02, 0x81, 0x81} + modulus + Bytes{0x02, 0x03, 0x01, 0x00, 0x01};
    // The sequence content is 3 + 129 + 5 = 137 bytes, too long for the short form but within the
    // single length byte after 0x81.
    Bytes bits = Bytes{0x30, 0x81, static_cast<unsigned char>(seq.size())} + seq;
    // The unused-bits count is the first content byte of a BIT STRING and is included in its
    // length, which becomes 141.
    bits.insert(bits.begin(), unusedBits);
    return Bytes{0x03, 0x81, static_cast<unsigned char>(bits.size())} + bits;
}

TEST(AsnRead, RsaPublicKey)
{
    Bytes der = rsa_public_key_bits(0);
    const unsigned char *p = der.data();
    psRsaKey_t key;
    ASSERT_EQ(getAsnRsaPubKey(nullptr, &p, static_cast<uint32_t>(der.size()), &key), 0);
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(key.size, 128u);
    EXPECT_EQ(pstm_bit_length(&key.N), 1024);
    EXPECT_EQ(key.e.used, 1);
    EXPECT_EQ(key.e.dp[0], 65537u);
    // key was not initialised by the test, so the reader itself has to set the fields that a
    // public key does not use.
    EXPECT_EQ(key.optimized, 0);
    EXPECT_EQ(key.d.dp, nullptr);
    pstm_clear_list(&key.N, &key.e);

    // A non-zero unused-bits count is reported, and the key is still read.
    der = rsa_public_key_bits(3);
    p = der.data();
    // The report goes to stdout, so the capture has to start before the call.
    testing::internal::CaptureStdout();
    ASSERT_EQ(getAsnRsaPubKey(nullptr, &p, static_cast<uint32_t>(der.size()), &key), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ignore_bits == 0"), std::string::npos);
    EXPECT_EQ(key.size, 128u);
    pstm_clear_list(&key.N, &key.e);

    der = rsa_public_key_bits(0);
    // Tries every proper prefix, from empty to one byte short.
    for (size_t cut = 0; cut < der.size(); ++cut) {
        Bytes buf(der.begin(), der.begin() + static_cast<long>(cut));
        p = buf.data();
        EXPECT_EQ(getAsnRsaPubKey(nullptr, &p, static_cast<uint32_t>(buf.size()), &key), -31) << cut;
        // Runs after a refused read too, so N and e must always be left in a state that can be
        // cleared, even when the cut falls between them.
        pstm_clear_list(&key.N, &key.e);
    }
}

}  // namespace
