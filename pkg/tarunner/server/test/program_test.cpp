// The tarunner program as the device runs it: it reports that it serves,
// takes the normal world's pool on its loader gate, hands out handler gates
// and runs request blocks that reach a TA in a task of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "client_request.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/msg_stream.h"
#include "support/sessions.h"

namespace {

using namespace loader_test;
using namespace msg_type;

// The child processes of pid (its threads' children).
std::vector<int> children(int pid)
{
    // Linux lists children per thread, so each thread's file is read. With the error code given, a
    // process that is already gone yields an empty list and no exception.
    std::vector<int> out;
    std::error_code ec;
    for (const auto &t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(t.path() / "children");
        for (int c; in >> c;)
            out.push_back(c);
    }
    return out;
}

// Gives each test a tarunner process of its own, with its own loader gate. The test process stands
// in for the normal world: it sends opcodes on the gate and places request blocks in the pool's
// memory.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gate has to exist before the spawn, because it is handed to the program among its
        // start capabilities, with the server right it needs to answer on it.
        ASSERT_EQ(plat::factory_create_gate(plat::env().factory(), loader_gate).label(), 0);
        plat::Start_env env;
        env.caps = rig().start_caps();
        env.caps.push_back({"tee_server_s", loader_gate, plat::rights::all | plat::rights::server});
        ASSERT_EQ(plat::task_spawn(task, TARUNNER_PATH, env), 0);
        pid = plat::task_pid(task);
    }
    void TearDown() override
    {
        // Taken while the loader still runs: once it is gone, its /proc entry no longer tells
        // which TAs were its children.
        std::vector<int> tas = children(pid);
        // Dropping the task capability is what ends the program; the checks after it expect the
        // loader and then each of its TAs to disappear.
        plat::cap_release(task);
        EXPECT_TRUE(process_gone(pid));
        for (int ta : tas)
            EXPECT_TRUE(process_gone(ta)) << "a TA of the loader is left";
        plat::cap_release(loader_gate);
    }
    // {opcode, pa, size} on a gate; the label, or -2000 minus the IPC error.
    int send(plat::Cap gate, uint32_t op, uint64_t pa, uint32_t size, plat::Cap window = plat::invalid_cap,
             uint32_t *rights = nullptr)
    {
        plat::Msg_stream ios;
        ios.put_u32(op);
        ios.put_u64(pa);
        ios.put_u32(size);
        // The window must be set before the call, since the reply's capability is received into
        // it.
        if (window.is_valid())
            plat::set_rcv_cap(window);
        plat::Msgtag t = ios.call(gate, 0, {plat::Timeout::ms(20000), plat::Timeout::ms(20000)});
        if (rights)
            *rights = ios.item_rights(0);
        return plat::ipc_result(t);
    }
    // Each request takes a fresh handler gate: opcode 3 on the loader gate returns one into the
    // window, and opcode 0 on that handler passes the block's address and size. The result is then
    // what run_block finds for the block, not the IPC label, which is 0 even for requests that
    // fail.
    Block_result request(uint32_t cmd, uint32_t func, uint32_t session, const std::vector<Msg_param> &params)
    {
        return run_block(cmd, func, session, params, [this](uint64_t pa, uint32_t size) {
            plat::Cap handler = plat::cap_alloc();
            uint32_t rights = 0;
            ASSERT_EQ(send(loader_gate, 3, 0, 0, handler, &rights), 0);
            EXPECT_EQ(rights & plat::rights::del, 0u) << "a handler gate comes without the delete right";
            ASSERT_EQ(send(handler, 0, pa, size), 0);
            plat::cap_free(handler);
        });
    }
    plat::Cap loader_gate = plat::cap_alloc(), task = plat::cap_alloc();
    int pid = 0;
};

TEST_F(Program, ReportsTakesThePoolAndRunsRequests)
{
    // Start-up is awaited for at most 2000 steps of 5 ms, about 10 seconds, and ends early at the
    // first reported word.
    for (int i = 0; i < 2000 && rig().status().words().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(rig().status().words().empty()) << "no start-up report";
    EXPECT_EQ(rig().status().words().back(), 0u);

    // Before a pool: every block fails the address check.
    Block_result early = request(VraMgmt::block::cmd_open, 0, 0, open_params(echo_uuid));
    EXPECT_TRUE(early.untouched);
    // A pool in secure memory or outside the normal world's RAM is refused.
    EXPECT_EQ(send(loader_gate, 2, secure_base, 0x100000), 0);
    // The first address past the RAM, so the whole range lies outside it.
    EXPECT_EQ(send(loader_gate, 2, ram_base + ram_size, 0x100000), 0);
    // A refused pool also answers with label 0, so the refusal shows only here: the open still
    // leaves its block untouched.
    EXPECT_TRUE(request(VraMgmt::block::cmd_open, 0, 0, open_params(echo_uuid)).untouched);
    EXPECT_EQ(send(loader_gate, 2, pool_base, pool_size), 0);
    // Label 0 again proves nothing by itself. That the first pool stays in force is shown by the
    // requests below, whose blocks and data lie in it.
    EXPECT_EQ(send(loader_gate, 2, ram_base, pool_size), 0) << "a second pool is refused";
    EXPECT_EQ(send(loader_gate, 9, 0, 0), 0) << "an unknown opcode";

    Block_result o = request(VraMgmt::block::cmd_open, 0, 0, open_params(echo_uuid));
    ASSERT_EQ(o.ret, TEE_SUCCESS);
    EXPECT_EQ(o.origin, TEE_ORIGIN_TRUSTED_APP);
    // 64 KiB of 0x3C must come back as 0xC3, every bit inverted, and the values 1 and 2 as 2 and
    // 3. Input and output differ everywhere, so data that was never processed cannot pass.
    std::vector<uint8_t> data(64 * 1024, 0x3C);
    write_pool(data_pa, data);
    Block_result r = request(VraMgmt::block::cmd_invoke, 2, o.session,
                             {value(value_inout, 1, 2), memref(tmem_inout, data_pa, data.size())});
    EXPECT_EQ(r.ret, TEE_SUCCESS);
    EXPECT_EQ(r.params[0].a, 2u);
    EXPECT_EQ(r.params[0].b, 3u);
    EXPECT_EQ(read_pool(data_pa, data.size()), std::vector<uint8_t>(data.size(), 0xC3));
    Block_result c = request(VraMgmt::block::cmd_close, 0, o.session, {});
    EXPECT_EQ(c.ret, 0u);
    // After the close, the identifier is treated like one that never existed.
    EXPECT_EQ(request(VraMgmt::block::cmd_invoke, 2, o.session, {}).ret, TEE_ERROR_BAD_PARAMETERS);
}

}  // namespace
