// The loader on a booted device, driven as the normal world drives it: the
// TEE client library's requests go through the gate's rings and client-API
// handler to the loader's handler gates and on to TAs in tasks of their own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/board.h"
#include "board/default_device.h"
#include "board/start_description.h"
#include "tee_client_api.h"

namespace {

using namespace std::chrono_literals;

const TEEC_UUID test_vra = {0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x80}};
const TEEC_UUID test_vra_client = {
    0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x81}};

std::string read_text(const std::filesystem::path &p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/loader_device_XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        std::string error;
        ASSERT_TRUE(board::write_default_device(dir, error)) << error;
        // The gate and the key server, and the loader as the default device
        // starts it, without the storage server and the security manager:
        // the built-in TAs need neither.
        std::string start;
        for (const char *block : {"kernite", "portico", "tarunner", "signals"})
            start += read_text(std::filesystem::path(DEFAULT_START_BLOCKS) / (std::string(block) + ".txt"));
        std::ofstream(dir / "start.txt") << board::served_only(start);
        board = board::Board::boot(dir / "device.conf", error);
        ASSERT_TRUE(board) << error;
        bool up = board->boot_normal_world(20s);
        if (!up)
            for (const std::string &l : board->console().lines())
                std::printf("console| %s\n", l.c_str());
        ASSERT_TRUE(up);
        ASSERT_EQ(TEEC_InitializeContext(dir.c_str(), &context), TEEC_SUCCESS);
    }
    void TearDown() override
    {
        TEEC_FinalizeContext(&context);
        if (board) {
            EXPECT_TRUE(board->shutdown());
            EXPECT_TRUE(board->processes().empty()) << "a process of the device is left";
        }
        board.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<board::Board> board;
    TEEC_Context context{};
};

TEST_F(Device, SessionsOnTasThroughTheGate)
{
    TEEC_Session s{};
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_OpenSession(&context, &s, &test_vra, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_SUCCESS);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);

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
