// Frames against a frame built here from the public JEDEC layout, their MAC
// against `openssl dgst -sha256 -mac HMAC`, and the block cipher against
// `openssl enc -aes-256-ctr` with the counter block of each 256-byte block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_cipher.h"
#include "fake_key_service.h"
#include "openssl_tool.h"
#include "rpmb_frames.h"
#include "storage_rig.h"
#include "vkbytes/byte_order.h"
#include "wycheproof.h"

namespace {

using namespace blockstore;
using Bytes = std::vector<unsigned char>;

// HMAC-SHA256 of data under key by the openssl command line.
Bytes openssl_hmac(const Bytes &key, const Bytes &data)
{
    vktest::ScratchDir dir;
    vktest::write_file(dir.file("in"), data);
    // With -r the digest is printed first on the line, so its 64 hex digits can be cut off the
    // front without parsing the rest.
    const std::string out =
        vktest::run("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + vktest::hex(key.data(), key.size()) +
                    " -r " + dir.file("in"));
    return vktest::unhex(out.substr(0, 64));
}

// Encrypts plain with openssl, taking counter as the complete 16-byte starting counter block,
// which is what the -iv option means in CTR mode.
Bytes openssl_ctr(const Bytes &key, const uint8_t counter[16], const Bytes &plain)
{
    vktest::ScratchDir dir;
    vktest::write_file(dir.file("in"), plain);
    vktest::run("openssl enc -aes-256-ctr -K " + vktest::hex(key.data(), key.size()) + " -iv " +
                vktest::hex(counter, 16) + " -in " + dir.file("in") + " -out " + dir.file("out"));
    return vktest::read_file(dir.file("out"));
}

// A fixed key with varied bytes, so that a swapped or shortened key would show: byte 1 is 0x12,
// byte 2 is 0x24 and byte 15 is 0x0F.
const Bytes key = [] {
    Bytes k(32);
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<unsigned char>(0x11 * (i % 15) + i);
    return k;
}();

TEST(Frames, AWriteRequestIsTheJedecLayout)
{
    // 300 bytes fill one 256-byte block and leave 44 for the second, so the padding of a short
    // last block is tested too.
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + 1);
    // Filled with 0xEE so that a byte the builder forgets to clear differs from the expected zero.
    Bytes frames(1024, 0xEE);
    build_write_request(frames.data(), 2, 0x1234, 0x01020304, data.data(), data.size(), key.data());

    // Built by hand: stuff bytes 0-195, key/MAC 196-227, data 228-483, nonce
    // 484-499, write counter 500-503, address 504-505, block count 506-507,
    // result 508-509, request type 510-511; big-endian.
    Bytes want(1024, 0);
    // Both frames repeat the same counter, first address and total block count; only their data
    // differs. The last 212 data bytes of the second frame stay zero.
    for (int f = 0; f < 2; ++f) {
        unsigned char *w = want.data() + 512 * f;
        const size_t from = 256 * f, n = f == 0 ? 256 : 44;
        std::memcpy(w + 228, data.data() + from, n);
        w[500] = 0x01, w[501] = 0x02, w[502] = 0x03, w[503] = 0x04;
        w[504] = 0x12, w[505] = 0x34;
        w[507] = 0x02;
        w[511] = 0x03;
    }
    // The MAC covers bytes 228 to 511 of each frame, 512 - 228 = 284 bytes, with the frames' parts
    // joined in order.
    Bytes mac_input(2 * 284);
    std::memcpy(mac_input.data(), want.data() + 228, 284);
    std::memcpy(mac_input.data() + 284, want.data() + 512 + 228, 284);
    const Bytes mac = openssl_hmac(key, mac_input);
    ASSERT_EQ(mac.size(), 32u);
    // One MAC serves the whole request and goes into the last frame, at 512 + 196; the first
    // frame's field stays zero.
    std::copy(mac.begin(), mac.end(), want.begin() + 512 + 196);
    EXPECT_EQ(frames, want);
    EXPECT_TRUE(frames_authentic(key.data(), frames.data(), 2));
}

TEST(Frames, AReadRequestCarriesTheNonceAndNoBlockCount)
{
    uint8_t nonce[16];
    for (int i = 0; i < 16; ++i)
        nonce[i] = static_cast<uint8_t>(0xC0 + i);
    Bytes frames(1024, 0xEE);
    build_read_request(frames.data(), 2, 0x00FE, nonce);
    // Only the first frame has content. The second must come out all zero, though the buffer held
    // 0xEE before.
    Bytes want(1024, 0);
    std::memcpy(want.data() + 484, nonce, 16);
    want[505] = 0xFE;
    want[511] = 0x04;
    EXPECT_EQ(frames, want);
}

TEST(Frames, AnAnswerIsAuthenticOnlyUnderItsKey)
{
    Bytes frame(512, 0);
    frame[300] = 0x42;
    // The type is big-endian, so 0x04 in byte 510 and 0 in byte 511 make 0x0400, the answer to a
    // read.
    frame[511] = 0x00;
    frame[510] = 0x04;
    const Bytes mac = openssl_hmac(key, Bytes(frame.begin() + 228, frame.end()));
    std::copy(mac.begin(), mac.end(), frame.begin() + 196);
    EXPECT_TRUE(frames_authentic(key.data(), frame.data(), 1));
    // Flips one bit at a time in the data, nonce, counter, address, result, type and finally the
    // MAC itself (byte 200), so a field left out of the MAC would be found.
    for (size_t at :
         {size_t{228}, size_t{484}, size_t{500}, size_t{504}, size_t{508}, size_t{511}, size_t{200}}) {
        Bytes changed = frame;
        changed[at] ^= 0x01;
        EXPECT_FALSE(frames_authentic(key.data(), changed.data(), 1)) << at;
    }
    Bytes other = key;
    other[0] ^= 1;
    EXPECT_FALSE(frames_authentic(other.data(), frame.data(), 1));
}

// Sets up a bare node and entry without a running server. The entry's name selects the key that
// the fake key service derives, and node and common keep the keys between calls.
class Cipher : public testing::Test {
protected:
    Cipher()
    {
        storage_test::Storage_rig::instance();  // the monitor seeds the crypto library's generator
        std::strcpy(entry.name, "sst_l1_km");
        node.entry = &entry;
    }
    // Lifts the single-key override here, so that it also ends when an assertion leaves the test
    // early and does not affect later tests.
    ~Cipher() override { storage_test::set_one_derived_key(nullptr); }
    partition_entry entry;
    partition_node node;
    key_state common;
};

TEST_F(Cipher, EachBlockIsCtrUnderItsAbsoluteBlock)
{
    // 700 bytes make blocks 7, 8 and 9, the last with only 188 bytes, so a partial block is
    // covered.
    Bytes plain(700);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<unsigned char>(i ^ (i >> 3));
    Bytes buffer = plain;
    ASSERT_EQ(encrypt_buffer(buffer.data(), static_cast<uint32_t>(buffer.size()), 7,
                             crypto_type::partition_key, node, common),
              0);
    const auto k = storage_test::fake_derived_key("sst_l1_km");
    const Bytes node_key(k.begin(), k.end());
    for (uint32_t b = 0; b * 256 < plain.size(); ++b) {
        // The absolute block number fills the last four bytes, big-endian, and the other twelve
        // are zero: block 7 gives a block ending in 00 00 00 07.
        uint8_t counter[16] = {};
        vkbytes::store_be32(counter + 12, 7 + b);
        const size_t from = b * 256, n = std::min<size_t>(256, plain.size() - from);
        const Bytes want =
            openssl_ctr(node_key, counter, Bytes(plain.begin() + from, plain.begin() + from + n));
        EXPECT_EQ(Bytes(buffer.begin() + from, buffer.begin() + from + n), want) << "block " << b;
    }
    // The same operation decrypts.
    ASSERT_EQ(encrypt_buffer(buffer.data(), static_cast<uint32_t>(buffer.size()), 7,
                             crypto_type::partition_key, node, common),
              0);
    EXPECT_EQ(buffer, plain);
}

TEST_F(Cipher, TypesKeysAndBlocks)
{
    const Bytes plain(256, 0x5A);
    auto run = [&](uint32_t type, uint32_t block) {
        Bytes b = plain;
        EXPECT_EQ(encrypt_buffer(b.data(), 256, block, type, node, common), 0);
        return b;
    };
    EXPECT_EQ(run(crypto_type::plain, 7), plain);
    EXPECT_NE(run(crypto_type::partition_key, 7), run(crypto_type::partition_key, 8));
    EXPECT_NE(run(crypto_type::common_key, 7), run(crypto_type::partition_key, 7));
    Bytes b = plain;
    // An unknown type is refused with -22 before the buffer is touched, as the comparison two
    // lines down confirms.
    EXPECT_EQ(encrypt_buffer(b.data(), 256, 7, 4, node, common), -22);
    EXPECT_EQ(encrypt_buffer(b.data(), 256, 7, 0, node, common), -22);
    EXPECT_EQ(b, plain);

    // Equal keys give equal bytes for types 2 and 3.
    const storage_test::Key32 one{1, 2, 3};
    storage_test::set_one_derived_key(&one);
    // Fresh states are needed because node and common already cache keys derived before the
    // override, and a cached key is not derived again.
    key_state fresh_common;
    partition_node fresh;
    fresh.entry = &entry;
    Bytes a = plain, c = plain;
    ASSERT_EQ(encrypt_buffer(a.data(), 256, 9, crypto_type::common_key, fresh, fresh_common), 0);
    ASSERT_EQ(encrypt_buffer(c.data(), 256, 9, crypto_type::partition_key, fresh, fresh_common), 0);
    EXPECT_EQ(a, c);
}

TEST_F(Cipher, AKeyIsDerivedOnceAndAFailureIsPassedOn)
{
    Bytes b(256, 1);
    // The call count runs on across tests, so only the difference from here is meaningful.
    const unsigned before = storage_test::derive_calls();
    storage_test::fail_key_calls(-38);
    EXPECT_EQ(encrypt_buffer(b.data(), 256, 0, crypto_type::partition_key, node, common), -38);
    // A failed derivation must leave the caller's data as it was and the key not ready, so that
    // the next call tries again instead of using an unset key.
    EXPECT_EQ(b, Bytes(256, 1));
    EXPECT_FALSE(node.key.ready);
    storage_test::fail_key_calls(0);
    EXPECT_EQ(encrypt_buffer(b.data(), 256, 0, crypto_type::partition_key, node, common), 0);
    EXPECT_EQ(encrypt_buffer(b.data(), 256, 1, crypto_type::partition_key, node, common), 0);
    EXPECT_EQ(storage_test::derive_calls() - before, 1u);  // for both, once
    EXPECT_TRUE(node.key.ready);
    EXPECT_EQ(node.key.key_len, 32u);
}

}  // namespace
