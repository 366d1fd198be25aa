// ECB, CBC, CTR (SP 800-38A), the AES-CTR calls and CBC with ciphertext
// stealing (RFC 3962 and the CS1/CS3 rules).
#include <gtest/gtest.h>

#include "symmetric_util.h"
#include "vkcrypto/modes.h"

using vktest::Aes;
using vktest::Bytes;
using vktest::hex;
using vktest::unhex;

namespace {

// SP 800-38A F.1 to F.5, AES-128.
const char *const kKey = "2b7e151628aed2a6abf7158809cf4f3c";
// Four 16-byte blocks, 64 bytes in all, shared by the ECB, CBC and CTR vectors. One block is 32
// hex digits, so byte offset n of a stream is found at digit 2n of its hex text.
const char *const kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char *const kIv = "000102030405060708090a0b0c0d0e0f";
// The low bytes fe ff make the very first increment carry into the next byte, so even the short
// vectors exercise carry handling.
const char *const kCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char *const kCtrCipher = "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                               "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee";

TEST(Ecb, Sp800_38aForEveryKeySize)
{
    struct Case {
        const char *key, *cipher;
    } cases[] = {
        {kKey, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
               "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
         "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
         "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    };
    for (const Case &c : cases) {
        // Each direction gets its own context: the flag passed here has to match the block
        // function used with it below, since AES encryption and decryption work from different key
        // schedules.
        const Aes enc(unhex(c.key), true);
        const Aes dec(unhex(c.key), false);
        uint8_t out[64];
        psEcbEncrypt128(unhex(kPlain).data(), out, 64, &enc.ctx, psMaskedAesBlockEncrypt);
        EXPECT_EQ(hex(out, 64), c.cipher);
        // Decrypts in place, which also checks that ECB accepts the same buffer as input and
        // output.
        psEcbDecrypt128(out, out, 64, &dec.ctx, psMaskedAesBlockDecrypt);
        EXPECT_EQ(hex(out, 64), kPlain);
    }
}

TEST(Cbc, Sp800_38aChainsAcrossCalls)
{
    const char *cipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    const Aes enc(unhex(kKey), true);
    const Aes dec(unhex(kKey), false);
    Bytes iv = unhex(kIv);
    Bytes buf = unhex(kPlain);
    // The message is cut into 16 and 48 bytes. The first call leaves its last ciphertext block in
    // iv, and the second call picks the chain up from there; without that update every block from
    // the second on would differ from the vector.
    psCbcEncrypt128(buf.data(), buf.data(), 16, &enc.ctx, iv.data(), psMaskedAesBlockEncrypt);
    psCbcEncrypt128(buf.data() + 16, buf.data() + 16, 48, &enc.ctx, iv.data(), psMaskedAesBlockEncrypt);
    EXPECT_EQ(hex(buf.data(), 64), cipher);
    // After encryption the IV buffer equals the last 16 bytes of ciphertext, the value a further
    // call would chain from.
    EXPECT_EQ(hex(iv.data(), 16), "3ff1caa1681fac09120eca307586e1a7");
    // Encryption has overwritten the IV, so decryption has to start again from the original one.
    iv = unhex(kIv);
    // In CBC decryption each ciphertext block is also needed to unmask the next one. Working in
    // place therefore requires the mode to keep that block before overwriting it, and to hand the
    // last one over in iv for the second call, here at byte 48.
    psCbcDecrypt128(buf.data(), buf.data(), 48, &dec.ctx, iv.data(), psMaskedAesBlockDecrypt);
    psCbcDecrypt128(buf.data() + 48, buf.data() + 48, 16, &dec.ctx, iv.data(), psMaskedAesBlockDecrypt);
    EXPECT_EQ(hex(buf.data(), 64), kPlain);
}

TEST(EcbCbc, MissingPointerIsReportedAndNothingHappens)
{
    const Aes enc(unhex(kKey), true);
    uint8_t buf[16] = {};
    uint8_t iv[16] = {};
    // The mode functions return no status that could be checked here; the report goes to standard
    // output, so capturing has to begin before the first call.
    testing::internal::CaptureStdout();
    psEcbEncrypt128(nullptr, buf, 16, &enc.ctx, psMaskedAesBlockEncrypt);
    psCbcEncrypt128(buf, buf, 16, &enc.ctx, nullptr, psMaskedAesBlockEncrypt);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("symmetric/modes/ecb.cpp"), std::string::npos) << printed;
    // The newline is part of the match on purpose: the ECB condition is a prefix of the CBC one,
    // and without the newline the CBC message alone would satisfy this check.
    EXPECT_NE(printed.find("in && out && key\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("symmetric/modes/cbc.cpp"), std::string::npos) << printed;
    EXPECT_NE(printed.find("in && out && key && ivec\n"), std::string::npos) << printed;
    // Both buffers began as zeros, so any block written or IV updated before the pointer check
    // would show up here.
    EXPECT_EQ(hex(buf, 16), std::string(32, '0'));
    EXPECT_EQ(hex(iv, 16), std::string(32, '0'));
}

// What a CTR stream carries between calls: the next counter value, the keystream block in use and
// how many of its bytes are spent. Position 0 means that no keystream is left over and the next
// byte needs a fresh block. The three belong together; resetting just one of them breaks the
// stream.
struct CtrState {
    Bytes counter = unhex(kCounter);
    uint8_t keystream[16] = {};
    uint32_t position = 0;
};

// The counter, keystream and position carry over: any split gives F.5.1.
TEST(Ctr, Sp800_38aInAnySplit)
{
    const Aes enc(unhex(kKey), true);
    const Bytes plain = unhex(kPlain);
    std::mt19937 rng(5);
    // The uneven split stops at bytes 1, 16, 33 and 64, so it leaves a block half used, finishes
    // one exactly, and runs over a boundary by one byte.
    std::vector<std::vector<uint32_t>> splits = {{64}, {1, 15, 17, 31}, {16, 16, 16, 16}};
    // The generator has a constant seed, so it produces the same numbers on each run and a failing
    // split can be reproduced.
    for (int i = 0; i < 20; ++i)
        splits.push_back(vktest::random_split(rng, 64));
    for (const auto &split : splits) {
        // Every split starts from a fresh state, because the calls below advance all three parts
        // of it.
        CtrState s;
        Bytes out(64);
        uint32_t off = 0;
        for (uint32_t n : split) {
            ASSERT_EQ(psCtrCrypt(plain.data() + off, out.data() + off, n, &enc.ctx, s.counter.data(),
                                 s.keystream, &s.position, psMaskedAesBlockEncrypt),
                      0);
            off += n;
        }
        EXPECT_EQ(hex(out.data(), 64), kCtrCipher);
        // Four blocks were used, so the counter has moved on by four: its last two bytes go from
        // feff to ff03.
        EXPECT_EQ(hex(s.counter.data(), 16), "f0f1f2f3f4f5f6f7f8f9fafbfcfdff03");
    }
}

// psCtrCrypt takes a single-block function and psCtrCryptBulk a multi-block stream function. The
// first, run in one call, is the reference for the second, run in pieces, and both must also end
// in the same state so that a caller could continue with either.
TEST(Ctr, BulkEqualsByteWiseAcrossThe32BitWrap)
{
    const Aes enc(unhex(kKey), true);
    std::mt19937 rng(7);
    const Bytes plain = vktest::random_bytes(rng, 200);
    // The second start value has fffffffd in its low 32 bits with ff in the byte above. 200 bytes
    // need 13 counter values, so the fourth one wraps the low word to zero and has to carry
    // through that ff byte; a stream function that counts in 32 bits only would go wrong from
    // there.
    for (const char *start : {kCounter, "0000000000000000000000fffffffffd"}) {
        CtrState a, b;
        a.counter = b.counter = unhex(start);
        Bytes want(200), got(200);
        ASSERT_EQ(psCtrCrypt(plain.data(), want.data(), 200, &enc.ctx, a.counter.data(), a.keystream,
                             &a.position, psMaskedAesBlockEncrypt),
                  0);
        uint32_t off = 0;
        // The pieces end at bytes 5, 45, 48, 148 and 200. The 40-byte piece thus uses up 11
        // leftover keystream bytes, then one whole block, then 13 bytes of another, while the
        // 100-byte piece starts exactly on a block boundary.
        for (uint32_t n : {5u, 40u, 3u, 100u, 52u}) {
            ASSERT_EQ(psCtrCryptBulk(plain.data() + off, got.data() + off, n, &enc.ctx, b.counter.data(),
                                     b.keystream, &b.position, vktest::aes_ctr_stream),
                      0);
            off += n;
        }
        EXPECT_EQ(hex(got.data(), 200), hex(want.data(), 200)) << start;
        EXPECT_EQ(hex(b.counter.data(), 16), hex(a.counter.data(), 16));
        // Both sides stop 8 bytes into a block, as 200 is 12 * 16 + 8.
        EXPECT_EQ(b.position, a.position);
    }
}

TEST(Ctr, CounterOfAllOnesWrapsToZero)
{
    const Aes enc(unhex(kKey), true);
    CtrState s;
    s.counter = Bytes(16, 0xFF);
    // One byte more than a block forces a second counter value. The first block uses the all-ones
    // counter and the second uses zero, which leaves 1 as the next counter and one keystream byte
    // spent.
    uint8_t data[17] = {};
    ASSERT_EQ(psCtrCrypt(data, data, 17, &enc.ctx, s.counter.data(), s.keystream, &s.position,
                         psMaskedAesBlockEncrypt),
              0);
    EXPECT_EQ(hex(s.counter.data(), 16), "00000000000000000000000000000001");
    EXPECT_EQ(s.position, 1u);
}

TEST(Ctr, PositionAbove15IsRefused)
{
    const Aes enc(unhex(kKey), true);
    CtrState s;
    // The keystream buffer has 16 bytes, so valid positions are 0 to 15 and 16 would already index
    // past its end. Both functions must refuse before touching the data.
    s.position = 16;
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(psCtrCrypt(data, data, 4, &enc.ctx, s.counter.data(), s.keystream, &s.position,
                         psMaskedAesBlockEncrypt),
              -1);
    EXPECT_EQ(psCtrCryptBulk(data, data, 4, &enc.ctx, s.counter.data(), s.keystream, &s.position,
                             vktest::aes_ctr_stream),
              -1);
    EXPECT_EQ(hex(data, 4), "01020304");
}

TEST(AesCtr, SetParamsStartsInsideAKeystreamBlock)
{
    const Bytes key = unhex(kKey);
    psAesCtrContext ctx;
    ASSERT_EQ(psAesInitCTR(&ctx, key.data(), 16, unhex(kCounter).data()), 0);
    // Offset 5 of counter C, 11 bytes then 1 byte: bytes 5..15 of E(C), byte 0 of E(C + 1).
    const Bytes plain = unhex(kPlain);
    uint8_t out[12];
    // Offset 5 means that the first five keystream bytes of this counter block are skipped. The
    // plaintext is taken from byte 5 as well, so that each byte meets the keystream byte it has in
    // the published vector.
    ASSERT_EQ(psAesSetParamsCTR(&ctx, 5, unhex(kCounter).data()), 0);
    ASSERT_EQ(psAesEncryptCTR(&ctx, plain.data() + 5, out, 11), 0);
    ASSERT_EQ(psAesEncryptCTR(&ctx, plain.data() + 16, out + 11, 1), 0);
    // Five skipped bytes are 10 hex digits and twelve output bytes are 24, hence the substring
    // bounds.
    EXPECT_EQ(hex(out, 12), std::string(kCtrCipher).substr(10, 24));
    psMaskedAesFree(&ctx.aes);
}

// The file library's access pattern: re-encrypting a range alone gives the same bytes.
TEST(AesCtr, AnyRangeMatchesTheWholeStream)
{
    std::mt19937 rng(100);
    const Bytes key = vktest::random_bytes(rng, 32);
    const Bytes plain = vktest::random_bytes(rng, 100);
    Bytes prefix = vktest::random_bytes(rng, 16);
    // The last four bytes serve as the block number and start at zero. 100 bytes cover blocks 0 to
    // 6, so setting the last byte alone is enough to address any of them below.
    std::memset(prefix.data() + 12, 0, 4);
    psAesCtrContext ctx;
    ASSERT_EQ(psAesInitCTR(&ctx, key.data(), 32, prefix.data()), 0);
    Bytes whole(100);
    ASSERT_EQ(psAesEncryptCTR(&ctx, plain.data(), whole.data(), 100), 0);
    // Range 37 to 63 starts 5 bytes into block 2 and ends one byte short of the end of block 3.
    // The others cover the whole stream, a single byte at a block start, and the final byte, 3
    // bytes into block 6.
    for (auto [from, to] : {std::pair{37u, 63u}, {0u, 100u}, {16u, 17u}, {99u, 100u}}) {
        Bytes counter = prefix;
        counter[15] = static_cast<uint8_t>(from / 16);
        // Setting the parameters must also discard keystream left from the previous range, as the
        // same context is reused for all of them.
        ASSERT_EQ(psAesSetParamsCTR(&ctx, from % 16, counter.data()), 0);
        Bytes part(plain.begin() + from, plain.begin() + to);
        ASSERT_EQ(psAesEncryptCTR(&ctx, part.data(), part.data(), to - from), 0);
        EXPECT_EQ(hex(part.data(), part.size()), hex(whole.data() + from, to - from)) << from;
    }
    psMaskedAesFree(&ctx.aes);
}

TEST(AesCtr, RefusesBadKeysOffsetsAndUnkeyedContexts)
{
    const Bytes key(32, 0x33);
    const Bytes iv(16, 0);
    psAesCtrContext ctx;
    // AES keys are 16, 24 or 32 bytes long. The context is uninitialised before this call, so the
    // failing init itself has to leave it in a state that the next two calls recognise as unkeyed.
    EXPECT_EQ(psAesInitCTR(&ctx, key.data(), 20, iv.data()), -0x20020);
    uint8_t data[4] = {9, 9, 9, 9};
    EXPECT_EQ(psAesEncryptCTR(&ctx, data, data, 4), -1);
    EXPECT_EQ(psAesSetParamsCTR(&ctx, 0, iv.data()), -1);
    EXPECT_EQ(hex(data, 4), "09090909");
    // A context whose init failed can be keyed again, here with 24 bytes.
    ASSERT_EQ(psAesInitCTR(&ctx, key.data(), 24, iv.data()), 0);
    // An offset counts bytes inside one block, so 15 is the largest accepted and 16 has to be
    // expressed as the next counter value.
    EXPECT_EQ(psAesSetParamsCTR(&ctx, 16, iv.data()), -1);
    EXPECT_EQ(psAesSetParamsCTR(&ctx, 15, iv.data()), 0);
    psMaskedAesFree(&ctx.aes);
}

// RFC 3962 appendix B: AES-128 CTS (the CS3 order), zero IV.
const char *const kCtsKey = "636869636b656e207465726979616b69";
// 64 bytes of text; each case below encrypts the first len bytes of it.
const char *const kCtsInput = "4920776f756c64206c696b65207468652047656e6572616c20476175277320"
                              "436869636b656e2c20706c656173652c20616e6420776f6e746f6e20736f75702e";

// Ciphertext stealing adds no padding, so len is the length of both the plaintext prefix and the
// ciphertext.
struct CtsCase {
    uint32_t len;
    const char *cipher;
};

// In the CS3 order the last two blocks are swapped even when the length is a multiple of 16: the
// 32-byte case begins with the block 39312523..., which comes second in the 64-byte case.
const CtsCase kRfc3962[] = {
    {17, "c6353568f2bf8cb4d8a580362da7ff7f97"},
    {31, "fc00783e0efdb2c1d445d4c8eff7ed2297687268d6ecccc0c07b25e25ecfe5"},
    {32, "39312523a78662d5be7fcbcc98ebf5a897687268d6ecccc0c07b25e25ecfe584"},
    {47, "97687268d6ecccc0c07b25e25ecfe584b3fffd940c16a18c1b5549d2f838029e39312523a78662d5be7fcbcc98ebf5"},
    {48, "97687268d6ecccc0c07b25e25ecfe5849dad8bbb96c4cdc03bc103e1a194bbd839312523a78662d5be7fcbcc98ebf5a8"},
    {64, "97687268d6ecccc0c07b25e25ecfe58439312523a78662d5be7fcbcc98ebf5a8"
         "4807efe836ee89a526730dbc2f7bc8409dad8bbb96c4cdc03bc103e1a194bbd8"},
};

TEST(Cts, Rfc3962WithBothEngines)
{
    const Aes enc(unhex(kCtsKey), true);
    const Aes dec(unhex(kCtsKey), false);
    const Bytes input = unhex(kCtsInput);
    for (const CtsCase &c : kRfc3962) {
        Bytes out(c.len), back(c.len);
        uint8_t iv[16] = {};
        EXPECT_EQ(psCtsEncryptBlock(input.data(), out.data(), c.len, &enc.ctx, iv, psMaskedAesBlockEncrypt),
                  c.len);
        EXPECT_EQ(hex(out.data(), c.len), c.cipher);
        // Zeroed before each call, so that every one starts from the zero IV whatever the call
        // before left in the buffer.
        std::memset(iv, 0, 16);
        EXPECT_EQ(psCtsEncrypt(input.data(), out.data(), c.len, &enc.ctx, iv, vktest::aes_cbc), c.len);
        EXPECT_EQ(hex(out.data(), c.len), c.cipher);
        std::memset(iv, 0, 16);
        // Decrypts into a second buffer first, because the ciphertext in out is still needed for
        // the in-place run that follows.
        EXPECT_EQ(psCtsDecryptBlock(out.data(), back.data(), c.len, &dec.ctx, iv, psMaskedAesBlockDecrypt),
                  c.len);
        EXPECT_EQ(hex(back.data(), c.len), hex(input.data(), c.len));
        std::memset(iv, 0, 16);
        EXPECT_EQ(psCtsDecrypt(out.data(), out.data(), c.len, &dec.ctx, iv, vktest::aes_cbc), c.len);
        EXPECT_EQ(hex(out.data(), c.len), hex(input.data(), c.len)) << "in place";
    }
}

// CS1 keeps the partial block before the last: the same blocks as CS3 with
// the last two swapped back, and plain CBC on whole blocks.
TEST(Cts, Cs1OrderAndLengthRules)
{
    const Aes enc(unhex(kCtsKey), true);
    const Aes dec(unhex(kCtsKey), false);
    const Bytes input = unhex(kCtsInput);
    for (const CtsCase &c : kRfc3962) {
        const Bytes cs3 = unhex(c.cipher);
        // Size of the final piece, from 1 to 16: 15 for length 47, and 16 rather than 0 for length
        // 48, so that the last two pieces always span 16 + r bytes.
        const uint32_t r = c.len % 16 == 0 ? 16 : c.len % 16;
        Bytes expected(cs3.begin(), cs3.end() - 16 - r);
        if (c.len % 16 == 0) {
            // On whole blocks CS1 is ordinary CBC order, so the two final blocks of the CS3 text
            // trade places.
            expected.insert(expected.end(), cs3.end() - 16, cs3.end());
            expected.insert(expected.end(), cs3.end() - 32, cs3.end() - 16);
        } else {
            // CS3 ends with a full block and then r bytes; CS1 puts the r bytes first. For length
            // 17 the expected text is byte 16 followed by bytes 0 to 15.
            expected.insert(expected.end(), cs3.end() - r, cs3.end());
            expected.insert(expected.end(), cs3.end() - 16 - r, cs3.end() - r);
        }
        Bytes out(c.len);
        uint8_t iv[16] = {};
        EXPECT_EQ(psCtsNistEncrypt(input.data(), out.data(), c.len, &enc.ctx, iv, vktest::aes_cbc), c.len);
        EXPECT_EQ(hex(out.data(), c.len), hex(expected.data(), c.len)) << c.len;
        std::memset(iv, 0, 16);
        EXPECT_EQ(
            psCtsNistEncryptBlock(input.data(), out.data(), c.len, &enc.ctx, iv, psMaskedAesBlockEncrypt),
            c.len);
        EXPECT_EQ(hex(out.data(), c.len), hex(expected.data(), c.len)) << c.len;
        std::memset(iv, 0, 16);
        EXPECT_EQ(psCtsNistDecryptBlock(out.data(), out.data(), c.len, &dec.ctx, iv, psMaskedAesBlockDecrypt),
                  c.len);
        EXPECT_EQ(hex(out.data(), c.len), hex(input.data(), c.len)) << c.len;
    }

    uint8_t out[32];
    uint8_t iv[16] = {};
    EXPECT_EQ(psCtsNistEncrypt(input.data(), out, 16, &enc.ctx, iv, vktest::aes_cbc), 16u);
    Bytes cbc(16);
    // A separate zero IV for the reference, so the comparison does not depend on what the stealing
    // call did to iv.
    uint8_t iv2[16] = {};
    psCbcEncrypt128(input.data(), cbc.data(), 16, &enc.ctx, iv2, psMaskedAesBlockEncrypt);
    EXPECT_EQ(hex(out, 16), hex(cbc.data(), 16));
    // CS1 accepts a single whole block, where it equals CBC, but needs at least that much; 15
    // bytes give a return value of 0.
    EXPECT_EQ(psCtsNistEncrypt(input.data(), out, 15, &enc.ctx, iv, vktest::aes_cbc), 0u);
    EXPECT_EQ(psCtsNistDecrypt(input.data(), out, 15, &dec.ctx, iv, vktest::aes_cbc), 0u);

    // The CS3 functions need more than one block, as there is nothing to swap or steal from
    // otherwise. The fill value shows that a refused call writes no output.
    uint8_t untouched[16];
    std::memset(untouched, 0xAB, 16);
    EXPECT_EQ(psCtsEncrypt(input.data(), untouched, 16, &enc.ctx, iv, vktest::aes_cbc), 0u);
    EXPECT_EQ(psCtsDecryptBlock(input.data(), untouched, 16, &dec.ctx, iv, psMaskedAesBlockDecrypt), 0u);
    EXPECT_EQ(hex(untouched, 16), "abababababababababababababababab");
}

}  // namespace
