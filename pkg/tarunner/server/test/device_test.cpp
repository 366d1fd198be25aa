// The loader on a booted device, driven as the normal world drives it: the
// TEE client library's requests go through the gate's rings and client-API
// handler to the loader's handler gates and on to TAs in tasks of their own.
#include <gtest/gtest.h>

#include <vector>

#include "device_rig/booted_device.h"

namespace {

using namespace device_rig;

class Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.ready());
        // The whole default device: its loader has no built-in TAs, the
        // security manager verifies every image it starts.
        ASSERT_TRUE(device.boot());
        ASSERT_EQ(TEEC_InitializeContext(device.dir().c_str(), &context), TEEC_SUCCESS);
    }
    void TearDown() override
    {
        TEEC_FinalizeContext(&context);
        if (HasFailure())
            device.print_console();
        EXPECT_TRUE(device.shutdown()) << "a process of the device is left";
    }
    Booted_device device;
    TEEC_Context context{};
};

TEST_F(Device, SessionsOnTasThroughTheGate)
{
    TEEC_Session s{};
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_OpenSession(&context, &s, &test_vra, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_SUCCESS);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    EXPECT_TRUE(device.board().console().wait_for("lookup ta: '0102030405060708090a0b0c0d0e0f80'", patience))
        << "the test TA's image asked of the security manager";

    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {40, 2};
    ASSERT_EQ(TEEC_InvokeCommand(&s, 1, &op, &origin), TEEC_SUCCESS);
    EXPECT_EQ(op.params[1].value.a, 42u);

    std::vector<uint8_t> data(64 * 1024, 0x5A);
    op = {};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {1, 2};
    op.params[1].tmpref = {data.data(), data.size()};
    ASSERT_EQ(TEEC_InvokeCommand(&s, 2, &op, &origin), TEEC_SUCCESS);
    EXPECT_EQ(op.params[0].value.a, 2u);
    EXPECT_EQ(data, std::vector<uint8_t>(data.size(), 0xA5));
    TEEC_CloseSession(&s);

    // A TA that asks another one through a bridge.
    TEEC_Session c{};
    ASSERT_EQ(TEEC_OpenSession(&context, &c, &test_vra_client, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_SUCCESS);
    op = {};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT, TEEC_NONE);
    op.params[0].value = {20, 22};
    ASSERT_EQ(TEEC_InvokeCommand(&c, 3, &op, &origin), TEEC_SUCCESS);
    EXPECT_EQ(op.params[2].value.a, TEEC_SUCCESS);
    EXPECT_EQ(op.params[1].value.a, 42u);
    TEEC_CloseSession(&c);

    const TEEC_UUID unknown = {0x7e57a000, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x99}};
    EXPECT_EQ(TEEC_OpenSession(&context, &s, &unknown, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_ERROR_ITEM_NOT_FOUND);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
}

}  // namespace
