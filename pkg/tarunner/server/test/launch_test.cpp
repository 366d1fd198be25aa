// Launching TAs in tasks of their own: the TA process starts, fetches its
// image through "ta_ns", answers the loader's buffer request, and its exit,
// crash or kill is heard on the parent protocol; no process is left behind.
#include <gtest/gtest.h>

#include "loader.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "platform/name_space.h"
#include "platform/task.h"
#include "platform/task_ops.h"
#include "support/loader_rig.h"
#include "ta_name_space.h"
#include "tarunner/ta_channel.h"
#include "tarunner/tee_uuid.h"

namespace {

using namespace VraLoader;
using namespace loader_test;

// The TA's answer to the buffer request.
struct Buffer_answer {
    int result;  // label, or -2000 minus the IPC error
    uint32_t semaphore;
    uint64_t size;
};

// Asks the TA for its buffer and reduces the reply to plain numbers, so the caller has nothing to
// release. The braces evaluate left to right: the IPC result, the semaphore word, then the size,
// which has to be read before the slot of the dataspace is freed.
Buffer_answer request_buffer(plat::Cap gate)
{
    plat::Cap ds = plat::cap_alloc();
    plat::Msg_stream ios;
    ios.put_u32(VraMgmt::TA_CMD_REQUEST_BUFFER);
    // The receive slot must be named before the call, since the buffer's capability arrives with
    // the reply.
    plat::set_rcv_cap(ds);
    plat::Msgtag t = ios.call(gate, 0, {plat::Timeout::ms(10000), plat::Timeout::ms(10000)});
    Buffer_answer a{plat::ipc_result(t), ios.get_u32(), plat::ds_size(ds)};
    plat::cap_free(ds);
    return a;
}

// The result is not looked at: a TA may ignore the request, and the tests judge the outcome by
// wait_for_exit().
void send_quit(plat::Cap gate)
{
    plat::Msg_stream ios;
    ios.put_u32(VraMgmt::TA_CMD_QUIT);
    ios.call(gate, 0, {plat::Timeout::ms(1000), plat::Timeout::ms(1000)});
}

class Launch : public ::testing::Test {
protected:
    // rig() is shared by the tests, which count queries and storage requests from zero.
    void SetUp() override
    {
        rig().vsd().clear();
        rig().sst().clear();
    }
};

TEST_F(Launch, TaStartsAnswersItsBufferAndQuits)
{
    Task_ref task = launch(test_vra_uuid);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->state().load(), task_started);
    EXPECT_EQ(task->references(), 1u) << "the caller's only";
    // Taken while the TA runs, because the task capability is no longer valid after the exit.
    int pid = plat::task_pid(task->task());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(rig().vsd().queries().empty()) << "a built-in TA comes from the boot file set";

    Buffer_answer a = request_buffer(task->tee_server_gate());
    EXPECT_EQ(a.result, 0);
    EXPECT_NE(a.semaphore, 0u);
    EXPECT_TRUE(rig().sems().value(a.semaphore).has_value()) << "a semaphore of \"TZ_sem\"";
    EXPECT_EQ(a.size, 0x11000u) << "the runtime's buffer for a manifest without a size";

    send_quit(task->tee_server_gate());
    EXPECT_EQ(wait_for_exit(*task), 0);
    EXPECT_EQ(task->state().load(), task_exited);
    EXPECT_FALSE(task->task().is_valid()) << "the exit released the TA's objects";
    EXPECT_TRUE(process_gone(pid));
    // This was the only reference, so the assignment destroys the task object; the check below
    // depends on it.
    task = {};
    EXPECT_FALSE(rig().sems().value(a.semaphore).has_value()) << "the semaphore goes with the task object";
}

TEST_F(Launch, TaFromTheSecurityManagerGetsItsStorage)
{
    Task_ref task = launch(stubborn_uuid);
    ASSERT_TRUE(task);
    ASSERT_EQ(rig().vsd().queries().size(), 1u);
    EXPECT_EQ(rig().vsd().queries()[0], uuid_name(stubborn_uuid).data());
    EXPECT_FALSE(rig().vsd().package().starts_with("tee"));
    ASSERT_EQ(rig().sst().requests().size(), 1u);
    EXPECT_EQ(rig().sst().requests()[0].uuid[0], stubborn_uuid.timeLow);
    EXPECT_EQ(request_buffer(task->tee_server_gate()).result, 0);
    int pid = plat::task_pid(task->task());
    task->terminate();
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Launch, TaThatIgnoresQuitIsKilled)
{
    Task_ref task = launch(stubborn_uuid);
    ASSERT_TRUE(task);
    int pid = plat::task_pid(task->task());
    // An answered request shows that the TA is serving its gate, so the quit that follows reaches
    // a running TA.
    ASSERT_EQ(request_buffer(task->tee_server_gate()).result, 0);
    send_quit(task->tee_server_gate());
    // The wait gives up with 16 while the TA still runs; the same call gives 0 once the kill has
    // been heard.
    EXPECT_EQ(wait_for_exit(*task), 16);
    task->terminate();
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(wait_for_exit(*task), 0) << "the kill is heard as the TA's exit";
    EXPECT_EQ(task->state().load(), task_exited);
}

TEST_F(Launch, CrashAtStartIsHeard)
{
    // A crash right after the start is not a failed launch: the caller still gets a task and
    // learns of the end by waiting for it.
    Task_ref task = launch(crash_at_start_uuid);
    ASSERT_TRUE(task);
    EXPECT_EQ(wait_for_exit(*task), 0);
    EXPECT_EQ(task->state().load(), task_exited);
    EXPECT_FALSE(task->tee_server_gate().is_valid());
}

TEST_F(Launch, TerminateTwiceReleasesOnce)
{
    Task_ref task = launch(test_vra_uuid);
    ASSERT_TRUE(task);
    int pid = plat::task_pid(task->task());
    // Copied out first, because the accessor gives an invalid capability after terminate() and the
    // slot itself is to be checked.
    plat::Cap gate = task->tee_server_gate();
    task->terminate();
    EXPECT_FALSE(task->task().is_valid());
    EXPECT_FALSE(task->tee_server_gate().is_valid());
    EXPECT_FALSE(plat::task_cap_valid(gate)) << "the gate's slot is free";
    // The freed slot now holds another object: a second terminate must not touch it.
    plat::Cap other = plat::cap_alloc();
    // A dataspace of size 1 serves as the marker: if the second terminate() released the slot
    // again, ds_size() could no longer give 1.
    ASSERT_EQ(plat::mem_alloc(1, other), 0);
    task->terminate();
    EXPECT_EQ(plat::ds_size(other), 1u);
    plat::cap_release(other);
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Launch, ImageThatNamesAnotherTaIsRefusedBeforeItsStorage)
{
    // The stubborn TA's image offered as the crash TA's.
    rig().vsd().serve_as(uuid_name(crash_at_start_uuid).data(),
                         std::string(VK_TA_IMAGE_DIR) + "/" + uuid_name(stubborn_uuid).data());
    EXPECT_FALSE(launch(crash_at_start_uuid));
    EXPECT_TRUE(rig().sst().requests().empty()) << "no storage for the TA the manifest names";
    // The failed launch left no entry behind: the real image is asked for again.
    rig().vsd().clear();
    Task_ref task = launch(crash_at_start_uuid);
    ASSERT_TRUE(task);
    EXPECT_EQ(rig().vsd().queries().size(), 1u);
    EXPECT_EQ(wait_for_exit(*task), 0);
}

TEST_F(Launch, MissingImageOrProgramLoaderFails)
{
    const TEE_UUID unknown = {0x7e57a000, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x99}};
    EXPECT_FALSE(launch(unknown));
    // Without the program loader even a TA whose image can be found must fail. "rom" is put back
    // before the checks go on, since later launches need it.
    plat::env_set_cap("rom", plat::invalid_cap);
    EXPECT_FALSE(launch(stubborn_uuid)) << "no \"rom/l4re\"";
    rig().restore("rom");
    plat::Cap slot = plat::cap_alloc();
    // The query would fill the slot if the name were still registered; -2 is its answer for a name
    // that is not there.
    EXPECT_EQ(plat::namespace_query(get_ta_name_space().gate(), uuid_name(stubborn_uuid).data(), slot), -2)
        << "the failed launch's entry is gone";
    plat::cap_free(slot);
    EXPECT_TRUE(rig().sst().requests().empty());
}

}  // namespace
