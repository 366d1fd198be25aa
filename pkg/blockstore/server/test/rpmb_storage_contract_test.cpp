// The RPMB client library over the storage server (the security manager's
// partition, its gate and pipe, the normal world's device) holds the
// contract's cases that use no backend knob, and answers the device's
// states as the contract names them.
#include <gtest/gtest.h>

#include "server_fixture.h"
#include "storage_rig.h"
#include "vkrpmb/rpmb.h"

namespace {

using storage_test::Server_fixture;
using storage_test::Storage_rig;

const char *const partitions = "sst_l1_secmgr rpmb 100 0 400 rw\n";

class Rpmb_storage : public testing::Test {
protected:
    void SetUp() override
    {
        storage_test::program_rpmb_key(rig.new_rpmb(0x800, 16));
        server = std::make_unique<Server_fixture>(partitions);
        ASSERT_EQ(server->started(), 0);
    }
    void TearDown() override
    {
        server.reset();
        rig.configure(storage_test::storage_config());
    }
    Storage_rig &rig = Storage_rig::instance();
    std::unique_ptr<Server_fixture> server;
};

#define RPMB_CONTRACT_FIXTURE Rpmb_storage
#include "rpmb_contract_cases.inc"

TEST_F(Rpmb_storage, DeviceStatesAndFailures)
{
    // A large write in pieces of the pipe's buffer, confirmed block by block.
    std::vector<uint8_t> data(20 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i / 256 + i);
    ASSERT_EQ(rpmb_open(), 0);
    ASSERT_EQ(rpmb_cp_write_blocks(100, data.data(), static_cast<uint32_t>(data.size())), 0);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(rpmb_cp_read_blocks(100, back.data(), static_cast<uint32_t>(back.size())), 0);
    EXPECT_EQ(back, data);
    EXPECT_NE(rig.rpmb().block(100)[0], data[0]);  // the server encrypts
    // A device that loses power: the write fails and nothing claims success.
    rig.rpmb().cut_power_after(0);
    EXPECT_EQ(rpmb_cp_write_blocks(0, data.data(), 256), RPMB_ERR_IO);
    EXPECT_EQ(rpmb_close(), 0);

    // A device without a key: the bracket opens, the status says so, transfers fail.
    server.reset();
    rig.new_rpmb(0x800, 16);
    board::Device_config c = storage_test::storage_config();
    c.preloader_key_status = 1;
    rig.configure(c);
    server = std::make_unique<Server_fixture>(partitions);
    ASSERT_EQ(rpmb_open(), 0);
    EXPECT_EQ(rpmb_get_key_status(), RPMB_KEY_NOT_PROGRAMMED);
    EXPECT_EQ(rpmb_cp_read_blocks(0, back.data(), 256), RPMB_ERR_IO);
    EXPECT_EQ(rpmb_close(), 0);

    // Without the storage server's gate there is no device.
    server.reset();
    EXPECT_LT(rpmb_open(), 0);
}

}  // namespace
