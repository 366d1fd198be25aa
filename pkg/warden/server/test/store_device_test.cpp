// The secure store end to end on a booted device: the RPMB client library
// over the storage server's partition "sst_l1_secmgr" and the normal
// world's RPMB device. A new device takes its key, the store starts on the
// fresh area, a counter rises and never goes back, and after a reboot the
// store finds it.
#include <gtest/gtest.h>

#include "device_run.h"

namespace {

TEST(Store_device, TheStoreOverTheStorageServerAcrossAReboot)
{
    storage_test::Device_run d({KERNITE, PORTICO, BLOCKSTORE, DEFAULT_ROM, DEFAULT_START_BLOCKS});
    const std::vector<std::string> caps{"sst_l1_secmgr sst_l1_secmgr"};
    ASSERT_TRUE(d.run("store_client", STORE_CLIENT, "first", caps));
    EXPECT_TRUE(d.seen("store_client: program 0"));
    EXPECT_TRUE(d.seen("store_client: init 0"));
    EXPECT_TRUE(d.seen("store_client: raise 0"));
    EXPECT_TRUE(d.seen("store_client: lower -1"));
    EXPECT_TRUE(d.seen("store_client: counter 0 7"));
    EXPECT_GT(d.device().rpmb().write_counter(), 0u);
    d.stop(testing::Test::HasFailure());

    ASSERT_TRUE(d.run("store_client", STORE_CLIENT, "again", caps));
    EXPECT_TRUE(d.seen("store_client: init 0"));
    EXPECT_TRUE(d.seen("store_client: counter 0 7"));
    d.stop(testing::Test::HasFailure());
}

}  // namespace
