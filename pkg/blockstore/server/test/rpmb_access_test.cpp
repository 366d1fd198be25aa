// The RPMB access layer against the normal world's emulated device: set-up
// and key status, writes and reads, the retry paths, answers that are not
// the device's, power cuts during a multi-block write, and the virtual file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "fake_key_service.h"
#include "rpmb_emmc.h"
#include "rpmb_setup.h"
#include "rpmb_virtual.h"
#include "storage_rig.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

using namespace blockstore;
using storage_test::Storage_rig;
using Fault = nw::Rpmb_device::Fault;
using Kind = Fault::Kind;
using Bytes = std::vector<uint8_t>;

// 13 is odd, so i * 13 runs through all 256 byte values once per block and would repeat in the
// next; i / 256 raises each block by one more, so neighbours differ. Seeds 1 and 2 differ in every
// byte at the same place, but block 1 of seed 1 equals block 0 of seed 2: compare blocks at the
// same index.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13 + i / 256);
    return b;
}

// Reads the emulated device directly, past the access layer, so that a test can tell what was
// stored from what the layer reports. Address and count are in blocks of 256 bytes.
Bytes device_blocks(nw::Rpmb_device &d, uint32_t address, uint32_t count)
{
    Bytes b;
    for (uint32_t i = 0; i < count; ++i) {
        const auto block = d.block(address + i);
        b.insert(b.end(), block.begin(), block.end());
    }
    return b;
}

class Emmc : public testing::Test {
protected:
    Emmc() : rig(Storage_rig::instance()) { fresh_device(16); }
    // A replaced agent captures the fixture, while the shared rig outlives it, so the agent must
    // be taken out here. The key service's failure is also state that would reach the next test.
    ~Emmc() override
    {
        rig.device().gate().replace_agent({});
        storage_test::fail_key_calls(0);
        close_device();
    }
    void fresh_device(uint32_t max_write, bool with_key = true)
    {
        // Has to come first: the state is overwritten below, and its open descriptor would be lost
        // with it.
        close_device();
        device = &rig.new_rpmb(0x400, max_write);
        if (with_key)
            storage_test::program_rpmb_key(*device);
        s = Rpmb_state{};
        select_rpmb_mode(s, 0);
        // Stands for a boot stage that saw a key. Tests of another report must set it after this
        // call.
        s.g_rpmb_key_status = key_status::matched;
    }
    void close_device()
    {
        if (s.fd >= 0)
            ZEVO_VFS_close(s.fd);
        // Makes a second call harmless, as when a test closes the device for a reboot and the
        // destructor closes it again.
        s.fd = -1;
    }
    std::string flag() const { return rig.property("rpmb.flag").value_or("(none)"); }

    Storage_rig &rig;
    nw::Rpmb_device *device = nullptr;
    Rpmb_state s;
};

TEST_F(Emmc, SetUpReadsTheDeviceAndProbesTheKey)
{
    device->add_fault({Kind::result, 0, 0, 0});  // no fault: count 0
    ASSERT_EQ(init_rpmb_device(s), 0);
    EXPECT_EQ(s.rpmb_inited, 1);
    EXPECT_EQ(s.max_wr_size, 16u);
    EXPECT_EQ(s.g_rpmb_key_status, key_status::matched);
    EXPECT_EQ(flag(), "ok");
    const auto writes = device->block_writes();
    // The second call returns 0 without writing a block, as rpmb_inited is already 1.
    EXPECT_EQ(init_rpmb_device(s), 0);  // set up once
    EXPECT_EQ(device->block_writes(), writes);
}

TEST_F(Emmc, KeyStatusesOfTheSetUp)
{
    struct Case {
        const char *what;
        bool device_key;
        bool matching_key;
        int preloader;
        std::optional<uint16_t> read_result;  // the probe's answer
        int result;
        // Compared only when the result is not negative; the 0 and -1 in the rows with result -1
        // are not checked.
        int status;
        const char *flag;
    };
    const Case cases[] = {
        {"no key, boot stage agrees", false, true, key_status::not_programmed, {}, 1, 1, "no"},
        {"no key, boot stage saw one", false, true, key_status::matched, {}, -1, 0, "(unchanged)"},
        {"other key", true, false, key_status::matched, {}, 2, 2, "failure"},
        {"probe: no key, boot stage agrees", true, true, key_status::not_programmed, 7, 0, 1, "no"},
        // The device denies the key the boot stage saw: not matched, not open to programming.
        {"probe: no key, boot stage saw one", true, true, key_status::matched, 7, 2, 2, "failure"},
        {"probe: read failure", true, true, key_status::matched, 6, -1, -1, "unknown"},
    };
    for (const Case &c : cases) {
        fresh_device(16, c.device_key);
        // Planted so that a set-up which leaves the property alone can be told from one that
        // writes it.
        ZEVO_VFS_setprop("rpmb.flag", "(unchanged)");
        if (!c.matching_key) {
            // An RPMB key can be programmed just once, so the device made above, which already has
            // the right key, is replaced by one whose key differs in a single bit.
            auto other = storage_test::fake_rpmb_key();
            other[0] ^= 1;
            close_device();
            device = &rig.new_rpmb(0x400, 16);
            storage_test::program_rpmb_key(*device, other);
        }
        if (c.read_result)
            device->add_fault({Kind::result, *c.read_result, 0, 1});
        // Must follow fresh_device(), which sets the status to matched.
        s.g_rpmb_key_status = c.preloader;
        EXPECT_EQ(init_rpmb_device(s), c.result) << c.what;
        EXPECT_EQ(s.rpmb_inited, 0) << c.what;
        if (c.result >= 0) {
            EXPECT_EQ(s.g_rpmb_key_status, c.status) << c.what;
        }
        EXPECT_EQ(flag(), c.flag) << c.what;
    }
    fresh_device(16);
    storage_test::fail_key_calls(-2);
    // The key service's own error, -2, is not passed on: the set-up answers -1.
    EXPECT_EQ(init_rpmb_device(s), -1);
}

TEST_F(Emmc, WritesAreReadBack)
{
    ASSERT_EQ(init_rpmb_device(s), 0);
    const Bytes data = pattern(300, 3);
    // 300 bytes take two blocks but go as one reliable write, so the device's counter rises by one
    // and the layer's copy must follow.
    ASSERT_EQ(s.write(s, 0x20, 300, data.data()), 0);
    EXPECT_EQ(device->write_counter(), 1u);
    EXPECT_EQ(s.rpmb_ctl.write_counter, 1u);
    Bytes want = data;
    want.resize(512);  // 44 bytes, then 212 zero bytes in the second block
    EXPECT_EQ(device_blocks(*device, 0x20, 2), want);
    Bytes back(300, 0xEE);
    ASSERT_EQ(s.read(s, 0x20, 300, back.data()), 0);
    EXPECT_EQ(back, data);
    // 40 blocks go as 16, 16 and 8.
    const Bytes big = pattern(40 * 256, 9);
    ASSERT_EQ(s.write(s, 0x40, static_cast<uint32_t>(big.size()), big.data()), 0);
    // One from the first write and three from this one: the counter counts reliable writes, not
    // blocks.
    EXPECT_EQ(device->write_counter(), 4u);
    Bytes big_back(big.size());
    ASSERT_EQ(s.read(s, 0x40, static_cast<uint32_t>(big.size()), big_back.data()), 0);
    EXPECT_EQ(big_back, big);
    EXPECT_EQ(s.write(s, 0, 0, nullptr), 0);
    // The second block would be 0x10000. The refusal has to come before the data is read, as the
    // buffer holds just 300 bytes.
    EXPECT_EQ(s.write(s, 0xFFFF, 512, data.data()), rpmb::result_address_failure);  // past 16-bit addresses
}

TEST_F(Emmc, CounterFailuresAreRetriedTenTimes)
{
    ASSERT_EQ(init_rpmb_device(s), 0);
    const Bytes data = pattern(512, 5);
    // Ten refusals use up the ten retries' predecessors, and the eleventh attempt succeeds. With
    // eleven refusals below, no attempt is left: the error is returned, the old data stays and the
    // counter remains 1.
    device->add_fault({Kind::result, rpmb::result_counter_failure, 0, 10});
    EXPECT_EQ(s.write(s, 1, 512, data.data()), 0);
    EXPECT_EQ(device_blocks(*device, 1, 2), data);
    device->add_fault({Kind::result, rpmb::result_counter_failure, 0, 11});
    const Bytes other = pattern(512, 6);
    EXPECT_EQ(s.write(s, 1, 512, other.data()), rpmb::result_counter_failure);
    EXPECT_EQ(device_blocks(*device, 1, 2), data);
    EXPECT_EQ(device->write_counter(), 1u);
}

TEST_F(Emmc, AnotherCounterInTheAnswerIsACounterFailure)
{
    ASSERT_EQ(init_rpmb_device(s), 0);
    const Bytes data = pattern(256, 7);
    // The write happened, the answer names counter 2: the counter is read
    // again and the block written once more.
    device->add_fault({Kind::bad_counter, 0, 0, 1});
    // One call makes two writes: the first takes the counter from 0 to 1, the second, after the
    // counter is read again, from 1 to 2.
    EXPECT_EQ(s.write(s, 2, 256, data.data()), 0);
    EXPECT_EQ(device->write_counter(), 2u);
    EXPECT_EQ(s.rpmb_ctl.write_counter, 2u);
    // A counter that fell behind (another writer) is caught up the same way.
    s.rpmb_ctl.write_counter = 0;
    // The device stands at 2 and refuses a write signed for 0; once 2 has been read back, the
    // repeated write takes it to 3.
    EXPECT_EQ(s.write(s, 2, 256, data.data()), 0);
    EXPECT_EQ(device->write_counter(), 3u);
}

TEST_F(Emmc, AWriteAnswerWithoutTheMacIsNotDone)
{
    ASSERT_EQ(init_rpmb_device(s), 0);
    const Bytes data = pattern(256, 8);
    // Each fault lasts for one answer, so a retry would meet a working device and return 0. The
    // errors expected here show that these two results, unlike a counter failure, are returned at
    // once.
    device->add_fault({Kind::bad_mac, 0, 0, 1});
    EXPECT_EQ(s.write(s, 3, 256, data.data()), rpmb::result_auth_failure);
    device->add_fault({Kind::result, rpmb::result_write_failure, 0, 1});
    EXPECT_EQ(s.write(s, 3, 256, data.data()), rpmb::result_write_failure);
}

TEST_F(Emmc, ReadAnswersAreCheckedBeforeTheDataIsUsed)
{
    ASSERT_EQ(init_rpmb_device(s), 0);
    const Bytes data = pattern(1024, 9);
    ASSERT_EQ(s.write(s, 8, 1024, data.data()), 0);
    struct {
        const char *what;
        Fault fault;
        int result;
    } cases[] = {
        {"nonce", {Kind::bad_nonce, 0, 0, 1}, rpmb::result_auth_failure},
        {"MAC", {Kind::bad_mac, 0, 0, 1}, rpmb::result_auth_failure},
        {"read failure", {Kind::result, rpmb::result_read_failure, 0, 1}, rpmb::result_read_failure},
    };
    for (const auto &c : cases) {
        device->add_fault(c.fault);
        // The filler tells a wiped buffer from one left alone: after a failed check the caller
        // must find zeros, neither the 0xEE bytes nor data that was not verified.
        Bytes out(1024, 0xEE);
        EXPECT_EQ(s.read(s, 8, 1024, out.data()), c.result) << c.what;
        EXPECT_EQ(out, Bytes(1024, 0)) << c.what;  // wiped
    }
    // The normal world sends the request on for another block: the device's
    // answer is authentic, its address is not the one asked for.
    rig.device().gate().replace_agent([this](std::span<uint8_t> window) {
        uint8_t *frame = window.data() + vkvfs::payload_offset + vkvfs::ioctl_data_offset;
        // Byte 505 is the low byte of the frame's block address, so the request for block 8
        // becomes one for block 9. A read request carries no MAC, so the device cannot notice. Its
        // answer is correctly signed for block 9, and only comparing the address with the one
        // asked for reveals the change.
        if (vkbytes::load_le32(window.data()) == vkvfs::cmd_ioctl &&
            vkbytes::load_le32(window.data() + 12) == 6)
            frame[505] ^= 1;
        rig.device().agent().execute(window);
    });
    Bytes out(256, 0xEE);
    EXPECT_EQ(s.read(s, 8, 256, out.data()), rpmb::result_auth_failure);
    EXPECT_EQ(out, Bytes(256, 0));
}

// A cut after every block write of a 16-block write that goes as four
// reliable writes of 4, then a reboot of the device.
TEST_F(Emmc, APowerCutLeavesEachBlockOldOrNew)
{
    const Bytes old_data = pattern(16 * 256, 1), new_data = pattern(16 * 256, 2);
    for (unsigned cut = 1; cut <= 16; ++cut) {
        fresh_device(4);
        ASSERT_EQ(init_rpmb_device(s), 0);
        ASSERT_EQ(s.write(s, 0x10, 16 * 256, old_data.data()), 0);
        const uint32_t counter_before = device->write_counter();
        // The cut counts block writes, not reliable writes. At 6 the first group of four is
        // complete and the second is torn and dropped, leaving 4 new blocks. At 16 all blocks are
        // new, yet the call still fails, so an error does not mean that the old data is in place.
        device->cut_power_after(cut);
        const int r = s.write(s, 0x10, 16 * 256, new_data.data());
        EXPECT_NE(r, 0) << "cut " << cut;  // the last write is never answered
        close_device();
        device = &rig.reopen_rpmb();
        EXPECT_GE(device->write_counter(), counter_before) << "cut " << cut;
        const Bytes after = device_blocks(*device, 0x10, 16);
        unsigned new_blocks = 0;
        for (unsigned b = 0; b < 16; ++b) {
            const auto at = after.begin() + b * 256;
            const bool is_old = std::equal(at, at + 256, old_data.begin() + b * 256);
            const bool is_new = std::equal(at, at + 256, new_data.begin() + b * 256);
            EXPECT_TRUE(is_old || is_new) << "cut " << cut << " block " << b;
            new_blocks += is_new;
        }
        // Reliable writes of four: whole writes only, up to the cut.
        EXPECT_EQ(new_blocks, cut / 4 * 4) << "cut " << cut;
        // After the reboot the server reads the counter and goes on.
        s = Rpmb_state{};
        select_rpmb_mode(s, 0);
        s.g_rpmb_key_status = key_status::matched;
        // The layer's copy of the counter went with the old state, so the set-up must fetch it
        // from the device for the next write to be accepted.
        ASSERT_EQ(init_rpmb_device(s), 0);
        ASSERT_EQ(s.write(s, 0x10, 16 * 256, new_data.data()), 0);
        EXPECT_EQ(device_blocks(*device, 0x10, 16), new_data);
    }
}

// Starts each test without the file and with the platform word as the rig has it. Both the word
// and a replaced agent belong to the shared rig and are put back at the end.
class Virtual : public testing::Test {
protected:
    Virtual() : rig(Storage_rig::instance())
    {
        std::filesystem::remove_all(rig.sandbox() / "data/vendor/wyx/system");
        select_rpmb_mode(s, 1);
    }
    ~Virtual() override
    {
        rig.set_platform_word(0);
        rig.device().gate().replace_agent({});
    }
    Storage_rig &rig;
    Rpmb_state s;
};

TEST_F(Virtual, OnlyAnUnfusedDeviceUsesTheFile)
{
    // The refusal leaves the state usable: the same object is set up successfully once the
    // platform word has changed.
    EXPECT_EQ(init_rpmb_device(s), -1);
    EXPECT_EQ(s.rpmb_inited, 0);
    rig.set_platform_word(0x4000);
    ASSERT_EQ(init_rpmb_device(s), 0);
    EXPECT_EQ(s.rpmb_inited, 1);
    EXPECT_EQ(s.max_wr_size, 16u);
    EXPECT_EQ(rig.property("rpmb"), "VIRTUAL");
    struct stat st {};
    ASSERT_EQ(stat((rig.sandbox() / "data/vendor/wyx/system/rpmb.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Virtual, BlocksLiveAtTheirOffsetAndUnwrittenOnesReadErased)
{
    rig.set_platform_word(0x4000);
    ASSERT_EQ(init_rpmb_device(s), 0);
    const Bytes data = pattern(300, 4);
    ASSERT_EQ(s.write(s, 3, 300, data.data()), 0);
    Bytes back(300);
    ASSERT_EQ(s.read(s, 3, 300, back.data()), 0);
    EXPECT_EQ(back, data);
    Bytes beyond(512, 0xEE);
    // The file ends 44 bytes into block 4, at byte 1068, as a write is not padded to a whole
    // block. The other 468 bytes asked for lie past the end and must come back as zeros, not as
    // the 0xEE filler.
    ASSERT_EQ(s.read(s, 4, 512, beyond.data()), 0);
    Bytes want(512, 0);
    std::copy(data.begin() + 256, data.end(), want.begin());
    EXPECT_EQ(beyond, want);
    EXPECT_EQ(std::filesystem::file_size(rig.sandbox() / "data/vendor/wyx/system/rpmb.txt"), 3 * 256 + 300u);
}

TEST_F(Virtual, APartitionNotReadyIsReportedAndRetried)
{
    rig.set_platform_word(0x4000);
    // Answers every open with the "not ready" word and passes other commands on, so the set-up
    // fails at its open. The result is its own code rather than -1, and as rpmb_inited stays 0 the
    // next call tries again.
    rig.device().gate().replace_agent([this](std::span<uint8_t> window) {
        if (vkbytes::load_le32(window.data()) == vkvfs::cmd_open)
            vkbytes::store_le32(window.data(), 0x5EADBEEF);
        else
            rig.device().agent().execute(window);
    });
    EXPECT_EQ(init_rpmb_device(s), partition_not_ready);
    EXPECT_EQ(s.rpmb_inited, 0);
    rig.device().gate().replace_agent({});
    EXPECT_EQ(init_rpmb_device(s), 0);
}

}  // namespace
