// The emulated RPMB device against frames built here from the JEDEC layout
// and MACs computed here: key programming once, authenticated writes with the
// counter, reads with the nonce echoed, reliable writes of several frames,
// the state file across a reopen, power cuts and answer faults.
#include "normal_world/rpmb_device.h"

#include <gtest/gtest.h>
#include <mbedtls/md.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace {

using nw::Rpmb_device;
using Frames = std::vector<uint8_t>;

// Valid addresses are 0 to 63. The reopen test also expects this count in the error text.
constexpr uint32_t blocks = 64;
constexpr uint32_t max_write = 4;

// Frame fields are big-endian: 0x0102 is stored as 01 02.
void put16(Frames &f, size_t at, uint16_t v)
{
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}
void put32(Frames &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint16_t get16(const Frames &f, size_t at)
{
    return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}
uint32_t get32(const Frames &f, size_t at)
{
    return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}

// Seed 0x40 gives the bytes 0x40 to 0x5F, so different seeds give different keys.
std::vector<uint8_t> key_bytes(uint8_t seed)
{
    std::vector<uint8_t> k(32);
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(seed + i);
    return k;
}

// HMAC-SHA256 over bytes 228..511 of each 512-byte frame.
std::vector<uint8_t> mac_of(const std::vector<uint8_t> &key, const Frames &frames)
{
    // Each frame adds 512 - 228 = 284 bytes, so three frames give 852. The MAC field at 196 to 227
    // lies outside this range and can be filled in afterwards.
    Frames input;
    for (size_t at = 0; at < frames.size(); at += 512)
        input.insert(input.end(), frames.begin() + at + 228, frames.begin() + at + 512);
    std::vector<uint8_t> mac(32);
    mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), key.data(), key.size(), input.data(),
                    input.size(), mac.data());
    return mac;
}

bool mac_ok(const std::vector<uint8_t> &key, const Frames &answer)
{
    const auto mac = mac_of(key, answer);
    // The MAC is looked up in the last frame only, so the answer passed in must end with the frame
    // that carries it.
    return std::equal(mac.begin(), mac.end(), answer.end() - 512 + 196);
}

// Each test gets its own directory and a device without a key. The helpers build request frames
// and hand them to control, which writes the answer over the request in the same buffer.
class Rpmb : public testing::Test {
protected:
    Rpmb()
    {
        char tmpl[] = "/tmp/rpmb_device_XXXXXX";
        dir = ::mkdtemp(tmpl);
        reopen();
    }
    ~Rpmb() override
    {
        // The device goes first, so that its state file is no longer in use when the directory is
        // removed.
        device.reset();
        std::filesystem::remove_all(dir);
    }
    void reopen()
    {
        // The old device is destroyed before its file is opened again, so what the new one knows
        // comes from the file alone.
        device.reset();
        std::string error;
        device = Rpmb_device::open(dir / "rpmb", blocks, max_write, error);
        ASSERT_TRUE(device) << error;
    }
    // Programs the key; the answer frame.
    Frames program(const std::vector<uint8_t> &k)
    {
        Frames f(512);
        // The key travels in bytes 196 to 227, the field that holds the MAC in other frames.
        std::copy(k.begin(), k.end(), f.begin() + 196);
        put16(f, 510, 0x0001);
        EXPECT_EQ(device->control(9, f), 0);
        return f;
    }
    // An authenticated write of data (whole blocks) at address with counter.
    Frames write_frames(uint16_t address, const std::vector<uint8_t> &data, uint32_t counter)
    {
        // Each frame repeats the start address and the total count: three blocks at address 10
        // give three frames that all say 10 and 3.
        const size_t n = data.size() / 256;
        Frames f(n * 512);
        for (size_t i = 0; i < n; ++i) {
            std::copy_n(data.begin() + i * 256, 256, f.begin() + i * 512 + 228);
            put32(f, i * 512 + 500, counter);
            put16(f, i * 512 + 504, address);
            put16(f, i * 512 + 506, static_cast<uint16_t>(n));
            put16(f, i * 512 + 510, 0x0003);
        }
        // The MAC is computed once all frames are filled, and goes into the last one only.
        const auto mac = mac_of(key, f);
        std::copy(mac.begin(), mac.end(), f.end() - 512 + 196);
        return f;
    }
    // Returns the code of the control call, not the device's verdict: a refused write still
    // returns 0 and has its result at byte 508 of the answer.
    int write(uint16_t address, const std::vector<uint8_t> &data, uint32_t counter, Frames *answer = nullptr)
    {
        Frames f = write_frames(address, data, counter);
        const int r = device->control(5, f);
        if (answer)
            *answer = f;
        return r;
    }
    Frames read(uint16_t address, size_t n, uint8_t nonce_seed = 7)
    {
        // Only the first frame is filled in. The field at 506 stays zero, so the length of the
        // buffer tells how many blocks are wanted.
        Frames f(n * 512);
        for (int i = 0; i < 16; ++i)
            f[484 + i] = static_cast<uint8_t>(nonce_seed + i);
        put16(f, 504, address);
        put16(f, 510, 0x0004);
        EXPECT_EQ(device->control(6, f), 0);
        return f;
    }
    uint32_t counter()
    {
        std::vector<uint8_t> word(4);
        EXPECT_EQ(device->control(7, word), 0);
        // This word is little-endian, unlike the fields inside the frames.
        return word[0] | word[1] << 8 | word[2] << 16 | uint32_t{word[3]} << 24;
    }
    static std::vector<uint8_t> data(size_t n_blocks, uint8_t seed)
    {
        std::vector<uint8_t> d(n_blocks * 256);
        // The pattern repeats every 256 bytes, because 256 * 3 is a multiple of 256. All blocks of
        // one call are therefore alike, and the seed is what tells two writes apart.
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<uint8_t>(seed + i * 3);
        return d;
    }

    std::filesystem::path dir;
    std::unique_ptr<Rpmb_device> device;
    std::vector<uint8_t> key = key_bytes(0x40);
};

TEST_F(Rpmb, TheKeyIsProgrammedOnce)
{
    std::vector<uint8_t> word(4);
    EXPECT_EQ(device->control(7, word), -EIO);  // no counter before a key
    Frames a = read(0, 1);
    EXPECT_EQ(get16(a, 508), 7);  // key not programmed
    EXPECT_EQ(get16(a, 510), 0x0400);
    // This checks only that the call itself succeeds; the counter of 0 after programming shows
    // that the write was not counted.
    EXPECT_EQ(write(0, data(1, 1), 0), 0);

    Frames first = program(key);
    EXPECT_EQ(get16(first, 508), 0);
    EXPECT_EQ(get16(first, 510), 0x0100);
    EXPECT_TRUE(device->key_programmed());
    Frames again = program(key_bytes(0x99));
    EXPECT_EQ(get16(again, 508), 1);  // general failure: the key stays
    EXPECT_EQ(counter(), 0u);
    EXPECT_EQ(device->control(8, word), 0);
    EXPECT_EQ(word[0], max_write);
}

TEST_F(Rpmb, AuthenticatedWritesNeedTheMacAndTheCounter)
{
    program(key);
    Frames answer;
    ASSERT_EQ(write(5, data(1, 1), 0, &answer), 0);
    EXPECT_EQ(get16(answer, 508), 0);
    EXPECT_EQ(get16(answer, 510), 0x0300);
    // The answer carries the counter after the write, raised from 0 to 1.
    EXPECT_EQ(get32(answer, 500), 1u);
    EXPECT_EQ(get16(answer, 504), 5);
    EXPECT_TRUE(mac_ok(key, answer));
    EXPECT_EQ(counter(), 1u);
    const auto b = device->block(5);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), data(1, 1).begin()));

    // The counter is now 1, and each case breaks one thing only. The last has the right counter
    // and MAC, so its result 4 can come only from address 64, one past the last block.
    struct {
        const char *what;
        uint16_t address;
        uint32_t counter;
        bool break_mac;
        uint16_t result;
    } cases[] = {
        {"old counter", 5, 0, false, 3},
        {"future counter", 5, 2, false, 3},
        {"wrong MAC", 5, 1, true, 2},
        {"past the end", blocks - 1 + 1, 1, false, 4},
    };
    for (const auto &c : cases) {
        Frames f = write_frames(c.address, data(1, 9), c.counter);
        // Byte 300 is block data covered by the MAC; changing it after the MAC was made breaks the
        // match.
        if (c.break_mac)
            f[300] ^= 1;
        ASSERT_EQ(device->control(5, f), 0) << c.what;
        EXPECT_EQ(get16(f, 508), c.result) << c.what;
        EXPECT_EQ(get32(f, 500), 1u) << c.what;
        EXPECT_TRUE(mac_ok(key, f)) << c.what;
    }
    EXPECT_EQ(counter(), 1u);
    const auto kept = device->block(5);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), data(1, 1).begin()));
    // Only the first write is counted, not the four refused ones.
    EXPECT_EQ(device->block_writes(), 1u);
}

TEST_F(Rpmb, ReadsEchoTheNonceAndCarryTheMacInTheLastFrame)
{
    program(key);
    ASSERT_EQ(write(10, data(3, 5), 0), 0);
    // The nonce runs from 0x21 to 0x30, and its first and last bytes are checked in each frame.
    Frames f = read(10, 3, 0x21);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(get16(f, i * 512 + 508), 0);
        EXPECT_EQ(get16(f, i * 512 + 510), 0x0400);
        EXPECT_EQ(get16(f, i * 512 + 504), 10);
        EXPECT_EQ(get16(f, i * 512 + 506), 3);
        EXPECT_EQ(f[i * 512 + 484], 0x21);
        EXPECT_EQ(f[i * 512 + 499], 0x21 + 15);
        EXPECT_TRUE(
            std::equal(f.begin() + i * 512 + 228, f.begin() + i * 512 + 484, data(3, 5).begin() + i * 256));
    }
    EXPECT_TRUE(mac_ok(key, f));
    EXPECT_EQ(get16(read(blocks - 1, 2), 508), 4);  // passes the end
    Frames wrong_type(512);
    // A write request sent through the read call gets result 1 in its frame, while the call still
    // returns 0.
    put16(wrong_type, 510, 0x0003);
    ASSERT_EQ(device->control(6, wrong_type), 0);
    EXPECT_EQ(get16(wrong_type, 508), 1);
}

TEST_F(Rpmb, AReliableWriteIsWholeOrNothing)
{
    program(key);
    Frames answer;
    // Four blocks is exactly max_write, the longest write accepted.
    ASSERT_EQ(write(0, data(4, 2), 0, &answer), 0);
    EXPECT_EQ(get16(answer, 508), 0);
    EXPECT_EQ(get32(answer, 500), 1u);                                       // one raise for the whole write
    EXPECT_TRUE(mac_ok(key, Frames(answer.begin(), answer.begin() + 512)));  // one answer frame
    // More frames than a reliable write takes, and a block count that does not match.
    ASSERT_EQ(write(8, data(5, 3), 1, &answer), 0);
    EXPECT_EQ(get16(answer, 508), 1);
    Frames f = write_frames(8, data(2, 3), 1);
    // The count is changed after the MAC was made, so the MAC no longer matches either. Result 1
    // instead of 2 shows that the count is judged first.
    put16(f, 506, 1);
    ASSERT_EQ(device->control(5, f), 0);
    EXPECT_EQ(get16(f, 508), 1);
    EXPECT_EQ(counter(), 1u);
    // 700 bytes are not a whole number of 512-byte frames. An unknown request gives -ENOTTY even
    // with this bad length.
    std::vector<uint8_t> odd(700);
    EXPECT_EQ(device->control(5, odd), -EINVAL);
    EXPECT_EQ(device->control(6, std::span<uint8_t>()), -EINVAL);
    EXPECT_EQ(device->control(42, odd), -ENOTTY);
}

TEST_F(Rpmb, TheStateSurvivesAReopen)
{
    program(key);
    ASSERT_EQ(write(3, data(2, 4), 0), 0);
    reopen();
    EXPECT_TRUE(device->key_programmed());
    EXPECT_EQ(counter(), 1u);
    Frames f = read(3, 2);
    EXPECT_TRUE(mac_ok(key, f));
    EXPECT_TRUE(std::equal(f.begin() + 228, f.begin() + 484, data(2, 4).begin()));
    std::string error;
    // The file was made for 64 blocks, so opening it for 128 must fail, and the message names the
    // count found in the file.
    EXPECT_FALSE(Rpmb_device::open(dir / "rpmb", blocks * 2, max_write, error));
    EXPECT_NE(error.find("64 blocks"), std::string::npos) << error;
}

TEST_F(Rpmb, APowerCutKeepsWholeWritesOnly)
{
    program(key);
    device->cut_power_after(5);
    ASSERT_EQ(write(0, data(4, 1), 0), 0);     // 4 blocks: 1 left
    EXPECT_EQ(write(4, data(2, 2), 1), -EIO);  // would pass the cut: not carried out
    EXPECT_FALSE(device->powered());
    std::vector<uint8_t> word(4);
    EXPECT_EQ(device->control(7, word), -EIO);
    reopen();
    // Only the first write counts, and block 4 still reads as zeros: the write that would pass the
    // cut left nothing behind, not even its first block.
    EXPECT_EQ(counter(), 1u);
    EXPECT_EQ(device->block(4), (std::array<uint8_t, 256>{}));

    device->cut_power_after(1);
    EXPECT_EQ(write(4, data(1, 2), 1), -EIO);  // reaches the cut: kept, not answered
    reopen();
    // The caller saw -EIO, yet the counter went from 1 to 2 and the data is there, so an error
    // alone does not tell whether a write took place.
    EXPECT_EQ(counter(), 2u);
    const auto b = device->block(4);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), data(1, 2).begin()));
}

TEST_F(Rpmb, FaultsChangeTheAnswers)
{
    program(key);
    using Kind = Rpmb_device::Fault::Kind;
    // The fields after the kind are the result to answer (3), the answers to let through first (1)
    // and the answers to change (2).
    device->add_fault({Kind::result, 3, 1, 2});  // the second and third answers
    Frames answer;
    ASSERT_EQ(write(0, data(1, 1), 0, &answer), 0);
    EXPECT_EQ(get16(answer, 508), 0);
    for (int i = 0; i < 2; ++i) {
        // Both rounds send counter 1, which stays the right one because a faulted write does not
        // raise it.
        ASSERT_EQ(write(1, data(1, 2), 1, &answer), 0);
        EXPECT_EQ(get16(answer, 508), 3);  // not carried out
        EXPECT_TRUE(mac_ok(key, answer));
    }
    EXPECT_EQ(counter(), 1u);

    // Only the answer is altered: the device's own counter is 2 afterwards, and the MAC is made
    // over the altered value, so it still matches.
    device->add_fault({Kind::bad_counter, 0, 0, 1});
    ASSERT_EQ(write(1, data(1, 2), 1, &answer), 0);
    EXPECT_EQ(get16(answer, 508), 0);
    EXPECT_EQ(get32(answer, 500), 3u);  // carried out (2), answered as 3
    EXPECT_TRUE(mac_ok(key, answer));
    EXPECT_EQ(counter(), 2u);

    // The two faults are used up in order, one per answer: the first read has a bad MAC, the
    // second a bad nonce under a good MAC, and the third is normal again.
    device->add_fault({Kind::bad_mac, 0, 0, 1});
    device->add_fault({Kind::bad_nonce, 0, 0, 1});
    EXPECT_FALSE(mac_ok(key, read(0, 1)));
    Frames f = read(0, 1, 0x30);
    EXPECT_TRUE(mac_ok(key, f));
    EXPECT_NE(f[484], 0x30);
    f = read(0, 1, 0x30);
    EXPECT_EQ(f[484], 0x30);
    // This fault would change the next five answers; the result 0 below shows that clear_faults
    // dropped it.
    device->add_fault({Kind::result, 6, 0, 5});
    device->clear_faults();
    EXPECT_EQ(get16(read(0, 1), 508), 0);
}

}  // namespace
