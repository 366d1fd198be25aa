// The default device end to end: booted with every program, driven by a
// normal-world program through the TEE client library as the normal world's
// driver would drive it, and shut down with no process left. The TAs of the
// normal world are verified by the security manager before they load.
#include <gtest/gtest.h>

#include <vector>

#include "device_rig/booted_device.h"

namespace {

using namespace device_rig;

class Default_device : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.ready());
        ASSERT_TRUE(device.boot());
        client = std::make_unique<Client_context>(device.dir());
        ASSERT_EQ(client->result, TEEC_SUCCESS);
    }
    void TearDown() override
    {
        if (HasFailure())
            device.print_console();
        client.reset();
        EXPECT_TRUE(device.shutdown()) << "a process of the device is left";
    }
    TEEC_Result open(TEEC_Session &s, const TEEC_UUID &ta, uint32_t *origin)
    {
        return TEEC_OpenSession(&client->context, &s, &ta, TEEC_LOGIN_PUBLIC, nullptr, nullptr, origin);
    }

    Booted_device device;
    std::unique_ptr<Client_context> client;
};

TEST_F(Default_device, EveryProgramComesUp)
{
    for (const char *line : {"starting kernite", "starting portico", "starting blockstore", "starting warden",
                             "starting tarunner", "start script done"})
        EXPECT_TRUE(device.board().console().wait_for(line, patience)) << line;
}

TEST_F(Default_device, OpenInvokeCloseOnTheVerifiedEchoTa)
{
    TEEC_Session s{};
    uint32_t origin = 0;
    ASSERT_EQ(open(s, echo_ta, &origin), TEEC_SUCCESS);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    EXPECT_TRUE(device.board().console().wait_for("ta verify success", patience));

    uint32_t sum = 0;
    ASSERT_EQ(sample_add(s, 40, 2, &sum, &origin), TEEC_SUCCESS);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    EXPECT_EQ(sum, 42u);

    // A value in-out and a buffer in-out: each word gets 1 added, each byte is inverted.
    std::vector<uint8_t> data(8192);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> inverted = data;
    for (uint8_t &b : inverted)
        b ^= 0xFF;
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {7, 9};
    op.params[1].tmpref = {data.data(), data.size()};
    ASSERT_EQ(TEEC_InvokeCommand(&s, sample_cmd::echo, &op, &origin), TEEC_SUCCESS);
    EXPECT_EQ(op.params[0].value.a, 8u);
    EXPECT_EQ(op.params[0].value.b, 10u);
    EXPECT_EQ(data, inverted);
    TEEC_CloseSession(&s);

    // A new session works as the first did.
    ASSERT_EQ(open(s, echo_ta, &origin), TEEC_SUCCESS);
    EXPECT_EQ(sample_add(s, 1, 2, &sum), TEEC_SUCCESS);
    EXPECT_EQ(sum, 3u);
    TEEC_CloseSession(&s);
}

// A TA that asks another one through the TA manager: the echo TA and the
// client test TA, each asking the test TA test_vra, all three verified.
TEST_F(Default_device, BridgedPairsAnswerThroughTheTaManager)
{
    for (const TEEC_UUID &asking : {echo_ta, test_vra_client}) {
        SCOPED_TRACE(asking.clockSeqAndNode[7]);
        TEEC_Session s{};
        uint32_t origin = 0;
        ASSERT_EQ(open(s, asking, &origin), TEEC_SUCCESS);
        TEEC_Operation op{};
        op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT, TEEC_NONE);
        op.params[0].value = {20, 22};
        ASSERT_EQ(TEEC_InvokeCommand(&s, sample_cmd::ask_test_vra, &op, &origin), TEEC_SUCCESS);
        EXPECT_EQ(op.params[2].value.a, TEEC_SUCCESS);
        EXPECT_EQ(op.params[1].value.a, 42u);
        TEEC_CloseSession(&s);
    }
}

// A TA that dies in the middle of a command, by a panic or by a crash: its
// client hears that it is dead, and the device goes on serving.
TEST_F(Default_device, ATaCrashMidInvokeIsReportedAsTargetDead)
{
    for (const TEEC_UUID &dying : {panics_ta, crashes_ta}) {
        SCOPED_TRACE(dying.clockSeqAndNode[7]);
        TEEC_Session s{};
        uint32_t origin = 0;
        ASSERT_EQ(open(s, dying, &origin), TEEC_SUCCESS);
        EXPECT_EQ(sample_add(s, 1, 1, nullptr, &origin), TEEC_ERROR_TARGET_DEAD);
        EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
        TEEC_CloseSession(&s);
    }
    TEEC_Session s{};
    uint32_t origin = 0;
    ASSERT_EQ(open(s, echo_ta, &origin), TEEC_SUCCESS);
    uint32_t sum = 0;
    EXPECT_EQ(sample_add(s, 5, 6, &sum), TEEC_SUCCESS);
    EXPECT_EQ(sum, 11u);
    TEEC_CloseSession(&s);
}

// Shut down with sessions open and TAs loaded: nothing of the device is
// left, TAs included.
TEST_F(Default_device, ShutdownLeavesNoProcess)
{
    TEEC_Session a{}, b{};
    uint32_t origin = 0;
    ASSERT_EQ(open(a, echo_ta, &origin), TEEC_SUCCESS);
    ASSERT_EQ(open(b, test_vra, &origin), TEEC_SUCCESS);
    const size_t running = device.board().processes().size();
    EXPECT_GE(running, 7u) << "five programs and two TAs";
    client.reset();
    EXPECT_TRUE(device.shutdown());
}

// A TA's secure-monitor call objects make the crypto library's random-word
// call and no other: the device's root of trust stays out of its reach, and
// it gets no interrupt object either.
TEST_F(Default_device, ATaReachesTheMonitorOnlyForRandomWords)
{
    constexpr TEEC_UUID probe_ta = sample_ta(0x0d);
    enum : uint32_t { make = 0, monitor_call = 1 };
    constexpr uint32_t smc_kind = 1u << 2, irq_kind = 1u << 1;
    constexpr uint32_t random_word = 0xb2000032, root_of_trust = 0x82000020;
    constexpr int no_permission = -1;
    TEEC_Session s{};
    uint32_t origin = 0;
    ASSERT_EQ(open(s, probe_ta, &origin), TEEC_SUCCESS);
    auto probe = [&](uint32_t command, uint32_t arg) {
        TEEC_Operation op{};
        op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
        op.params[0].value = {arg, 0};
        EXPECT_EQ(TEEC_InvokeCommand(&s, command, &op, &origin), TEEC_SUCCESS);
        return static_cast<int>(op.params[1].value.a);
    };
    EXPECT_EQ(probe(make, smc_kind), 0);
    EXPECT_EQ(probe(monitor_call, random_word), 0);
    EXPECT_EQ(probe(monitor_call, root_of_trust), no_permission);
    EXPECT_EQ(probe(make, irq_kind), no_permission);
    TEEC_CloseSession(&s);
}

}  // namespace
