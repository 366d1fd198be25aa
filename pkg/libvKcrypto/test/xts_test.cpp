// XTS: the IEEE 1619 vectors one-shot and streamed, and the length rules.
#include <gtest/gtest.h>

#include "symmetric_util.h"
#include "vkcrypto/modes.h"

using vktest::Aes;
using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

// One vector, all in hex. key1 encrypts the data and key2 the tweak; plain and cipher have the
// same length, as XTS adds no bytes.
struct XtsCase {
    const char *key1, *key2, *tweak, *plain, *cipher;
};

// IEEE 1619-2007 appendix B, XTS-AES-128 vectors 1 to 3 and 15 to 18; the
// tweak is the data unit sequence number as the 16-byte block of the standard.
const char *const kK1 = "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0";
const char *const kK2 = "bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0";
// The number is stored least significant byte first: 9a 78 56 34 12 is 0x123456789a, padded with
// zeros to 16 bytes.
const char *const kDus9a = "9a785634120000000000000000000000";
// The first three vectors are two whole blocks. The last four are 17 to 20 bytes long and need
// ciphertext stealing, where the incomplete block borrows from the one before it; their outputs
// end in ed, edbf, edbf9d and edbf9dac.
const XtsCase kVectors[] = {
    {"00000000000000000000000000000000", "00000000000000000000000000000000",
     "00000000000000000000000000000000", "0000000000000000000000000000000000000000000000000000000000000000",
     "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"},
    {"11111111111111111111111111111111", "22222222222222222222222222222222",
     "33333333330000000000000000000000", "4444444444444444444444444444444444444444444444444444444444444444",
     "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0"},
    {kK1, "22222222222222222222222222222222", "33333333330000000000000000000000",
     "4444444444444444444444444444444444444444444444444444444444444444",
     "af85336b597afc1a900b2eb21ec949d292df4c047e0b21532186a5971a227a89"},
    {kK1, kK2, kDus9a, "000102030405060708090a0b0c0d0e0f10", "6c1625db4671522d3d7599601de7ca09ed"},
    {kK1, kK2, kDus9a, "000102030405060708090a0b0c0d0e0f1011", "d069444b7a7e0cab09e24447d24deb1fedbf"},
    {kK1, kK2, kDus9a, "000102030405060708090a0b0c0d0e0f101112", "e5df1351c0544ba1350b3363cd8ef4beedbf9d"},
    {kK1, kK2, kDus9a, "000102030405060708090a0b0c0d0e0f10111213",
     "9d84c813f719aa2c7be3f66171c7c5c2edbf9dac"},
};

// The data key is expanded for both directions. The tweak key needs just the encrypting form,
// because XTS encrypts the tweak for decryption too.
struct Keys {
    Aes data_enc, data_dec, tweak;
    Keys(const XtsCase &c)
        : data_enc(unhex(c.key1), true), data_dec(unhex(c.key1), false), tweak(unhex(c.key2), true)
    {}
    psXtsKeyPair pair(bool encrypt) const
    {
        // The pair points into this object, so Keys must outlive it. Context and block function
        // for the data switch together with the direction; those for the tweak stay the same.
        return {encrypt ? &data_enc.ctx : &data_dec.ctx, &tweak.ctx,
                encrypt ? psMaskedAesBlockEncrypt : psMaskedAesBlockDecrypt, psMaskedAesBlockEncrypt};
    }
};

TEST(Xts, Ieee1619VectorsOneShot)
{
    for (const XtsCase &c : kVectors) {
        const Keys keys(c);
        const Bytes plain = unhex(c.plain);
        const auto len = static_cast<uint32_t>(plain.size());
        Bytes out(len);
        const psXtsKeyPair enc = keys.pair(true), dec = keys.pair(false);
        ASSERT_EQ(psXtsCrypt(&enc, unhex(c.tweak).data(), plain.data(), out.data(), len, 1), 0);
        EXPECT_EQ(hex(out.data(), len), c.cipher);
        // Input and output are the same buffer here, which also has to work for the lengths that
        // need stealing.
        ASSERT_EQ(psXtsCrypt(&dec, unhex(c.tweak).data(), out.data(), out.data(), len, 0), 0);
        EXPECT_EQ(hex(out.data(), len), c.plain) << "in place";
    }
}

// Updates of whole units and a final with the rest equal one call.
TEST(Xts, StreamedInUnitsPlusFinal)
{
    // A fixed seed makes a failing split repeatable.
    std::mt19937 rng(1619);
    // Used for its keys and tweak; the data is random.
    const XtsCase &c = kVectors[3];
    const Keys keys(c);
    for (uint32_t len : {16u, 17u, 31u, 32u, 33u, 100u, 128u}) {
        const Bytes plain = vktest::random_bytes(rng, len);
        Bytes want(len);
        const psXtsKeyPair enc = keys.pair(true);
        // The one-shot result is the reference for encryption and the input for decryption.
        ASSERT_EQ(psXtsCrypt(&enc, unhex(c.tweak).data(), plain.data(), want.data(), len, 1), 0);
        for (int trial = 0; trial < 5; ++trial) {
            for (bool encrypt : {true, false}) {
                const Bytes &in = encrypt ? plain : want;
                // Every run starts from a new state, since the tweak advances with each block
                // processed.
                psXtsState st;
                psXtsInit(&st, unhex(c.tweak).data(), encrypt ? &keys.data_enc.ctx : &keys.data_dec.ctx,
                          &keys.tweak.ctx, psMaskedAesBlockEncrypt);
                Bytes out(len);
                // At least one unit (16 bytes) stays for the final.
                const uint32_t streamed = len < 32 ? 0 : (len - 16) / 16 * 16;
                // For 33 bytes, 17 / 16 * 16 = 16 are streamed and 17 remain; for 100 bytes, 80
                // and 20. The final thus gets 16 to 31 bytes, so an incomplete block has a whole
                // one to steal from.
                uint32_t off = 0;
                for (uint32_t n : vktest::random_split(rng, streamed, 16)) {
                    st.data_block = encrypt ? psMaskedAesBlockEncrypt : psMaskedAesBlockDecrypt;
                    ASSERT_EQ(psXtsUpdate(&st, in.data() + off, out.data() + off, n), 0);
                    off += n;
                }
                // Set again because the loop may not run at all: up to 31 bytes nothing is
                // streamed, and psXtsInit leaves the function unset.
                st.data_block = encrypt ? psMaskedAesBlockEncrypt : psMaskedAesBlockDecrypt;
                ASSERT_EQ(psXtsFinal(&st, in.data() + off, out.data() + off, len - off, encrypt), 0);
                EXPECT_EQ(hex(out.data(), len), hex((encrypt ? want : plain).data(), len)) << len;
            }
        }
    }
}

TEST(Xts, LengthRules)
{
    const Keys keys(kVectors[0]);
    const psXtsKeyPair enc = keys.pair(true);
    uint8_t buf[32] = {};
    const uint8_t tweak[16] = {};
    // XTS needs at least one whole block, so 15 bytes and an empty input are both refused.
    EXPECT_EQ(psXtsCrypt(&enc, tweak, buf, buf, 15, 1), -1);
    EXPECT_EQ(psXtsCrypt(&enc, tweak, buf, buf, 0, 1), -1);
    psXtsState st;
    psXtsInit(&st, tweak, &keys.data_enc.ctx, &keys.tweak.ctx, psMaskedAesBlockEncrypt);
    EXPECT_EQ(psXtsUpdate(&st, buf, buf, 16), -1) << "no data block function set";
    st.data_block = psMaskedAesBlockEncrypt;
    // An update takes whole blocks only; a remainder belongs in the final. An empty update is
    // allowed.
    EXPECT_EQ(psXtsUpdate(&st, buf, buf, 17), -1);
    EXPECT_EQ(psXtsUpdate(&st, buf, buf, 0), 0);
    EXPECT_EQ(psXtsFinal(&st, buf, buf, 15, 1), -1);
    // The refused calls before this one leave the state usable, and 17 bytes, one block and one
    // byte, are accepted.
    EXPECT_EQ(psXtsFinal(&st, buf, buf, 17, 1), 0);
}

}  // namespace
