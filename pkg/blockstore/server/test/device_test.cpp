// The storage server on a device: the key server, the gate and the storage
// server run as the device's programs with the default device's start
// blocks and partition file, and clients use it once the normal world has
// booted: an RPMB partition before and after its key is programmed, the
// virtual RPMB of a development device, and a TA's own storage from its
// creation through the storage client library, each across a reboot.
#include <gtest/gtest.h>

#include "device_run.h"

namespace {

using storage_test::Device_run;

// "sst_l1_km" of the default partition file starts at byte 0x44000.
constexpr uint32_t km_first_block = 0x440;

storage_test::Device_programs programs()
{
    return {KERNITE, PORTICO, BLOCKSTORE, DEFAULT_ROM, DEFAULT_START_BLOCKS};
}

class Device : public testing::Test {
protected:
    ~Device() override { d.stop(HasFailure()); }
    void run_client(const std::string &args, const std::string &conf_extra = {})
    {
        d.stop(HasFailure());
        ASSERT_TRUE(d.run("storage_client", CLIENT, "sst_l1_km " + args,
                          {"sst_l1_km sst_l1_km", "TZ_key key_sst"}, conf_extra));
    }
    bool seen(const std::string &text) { return d.seen(text); }
    Device_run d{programs()};
};

TEST_F(Device, AnRpmbPartitionBeforeAndAfterItsKeyIsProgrammed)
{
    ASSERT_NO_FATAL_FAILURE(run_client(""));
    EXPECT_TRUE(seen("storage_client: open 0"));
    EXPECT_TRUE(seen("storage_client: write -2"));  // no key yet: no transfer
    EXPECT_TRUE(seen("storage_client: read -2 "));
    EXPECT_EQ(d.device().property("rpmb.flag"), "no");

    ASSERT_NO_FATAL_FAILURE(run_client("provision"));
    EXPECT_TRUE(seen("storage_client: provision 0 0 0"));
    EXPECT_TRUE(seen("storage_client: write 0"));
    EXPECT_TRUE(seen("storage_client: read 0 1"));
    EXPECT_EQ(d.device().property("rpmb.flag"), "ok");
    EXPECT_EQ(d.device().rpmb().write_counter(), 1u);
    const auto stored = d.device().rpmb().block(km_first_block);
    EXPECT_NE(stored[0], 1);  // encrypted: the plain text begins 1, 6, 11

    // A reboot: the key, the counter and the data are where they were.
    ASSERT_NO_FATAL_FAILURE(run_client("read"));
    EXPECT_TRUE(seen("storage_client: read 0 1"));
    EXPECT_EQ(d.device().property("rpmb.flag"), "ok");
}

TEST_F(Device, TheVirtualRpmbOfADevelopmentDevice)
{
    ASSERT_NO_FATAL_FAILURE(run_client("", "rpmb_mode 1\nplatform_word 0x4000\n"));
    EXPECT_TRUE(seen("storage_client: write 0"));
    EXPECT_TRUE(seen("storage_client: read 0 1"));
    EXPECT_EQ(d.device().property("rpmb"), "VIRTUAL");
    EXPECT_EQ(std::filesystem::file_size(d.dir() / "nw/data/vendor/wyx/system/rpmb.txt"),
              km_first_block * 256 + 512u);
}

TEST_F(Device, ATasStorageFromItsCreationAcrossAReboot)
{
    const std::vector<std::string> caps{"sst_dyn_creat sst_dyn_creat"};
    ASSERT_TRUE(d.run("ta_storage", TA_STORAGE, "first", caps));
    EXPECT_TRUE(seen("ta_storage: alloc 0"));
    EXPECT_TRUE(seen("ta_storage: program 0"));  // a new device takes its key once
    EXPECT_TRUE(seen("ta_storage: file write 19"));
    EXPECT_TRUE(seen("ta_storage: file read 19 kept across reboots"));
    EXPECT_TRUE(seen("ta_storage: rpmb write 0"));
    EXPECT_TRUE(seen("ta_storage: rpmb read 0 1"));
    EXPECT_TRUE(
        std::filesystem::exists(d.dir() / "nw/data/vendor/wyx/12345678123456780102030405060708./note"));
    d.stop(HasFailure());

    ASSERT_TRUE(d.run("ta_storage", TA_STORAGE, "again", caps));
    EXPECT_TRUE(seen("ta_storage: alloc 0"));
    EXPECT_TRUE(seen("ta_storage: file read 19 kept across reboots"));
    EXPECT_TRUE(seen("ta_storage: rpmb read 0 1"));
}

}  // namespace
