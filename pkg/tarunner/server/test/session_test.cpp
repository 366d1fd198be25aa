// Sessions and the reference counts of loaded TAs: a TA is loaded at the
// first open of a session on it and stopped when the last reference goes;
// a TA that misbehaves ends its requests with the loader's own results.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "outside/server_thread.h"
#include "platform/cap_alloc.h"
#include "platform/task.h"

#include "client_request.h"
#include "platform/msg_stream.h"
#include "support/sessions.h"
#include "ta_call.h"
#include "ta_registry.h"
#include "tarunner/tee_uuid.h"
#include "tee_session.h"
#include "vra.h"

namespace {

using namespace loader_test;
using namespace VraMgmt;
using namespace msg_type;

// Every test must leave nothing behind: its sessions closed, and each reference from find_vra
// given back with release_vra. A leaked reference keeps its TA loaded and fails the count here, so
// tests that do not check unloading themselves still cover it.
class Sessions : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(session_count(), 0u);
        EXPECT_EQ(loaded_count(), 0u);
    }
    Client client;
};

TEST_F(Sessions, LoadedAtFirstOpenAndStoppedAfterTheLastClose)
{
    Block_result a = client.open(echo_uuid);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    EXPECT_EQ(a.origin, TEE_ORIGIN_TRUSTED_APP);
    EXPECT_NE(a.session, 0u);
    int pid = loaded_pid(echo_uuid);
    ASSERT_GT(pid, 0);
    Block_result b = client.open(echo_uuid);
    ASSERT_EQ(b.ret, TEE_SUCCESS);
    EXPECT_NE(b.session, a.session);
    EXPECT_EQ(loaded_pid(echo_uuid), pid) << "not loaded again";

    // Command 1 adds the two inputs, 2 + 3 = 5. The output starts as 7 so that a value left
    // unwritten would be noticed.
    Block_result sum = client.invoke(a.session, 1, {value(value_input, 2, 3), value(value_output, 7, 7)});
    EXPECT_EQ(sum.ret, TEE_SUCCESS);
    EXPECT_EQ(sum.origin, TEE_ORIGIN_TRUSTED_APP);
    EXPECT_EQ(sum.params[1].a, 5u);

    // Two sessions hold the TA, so the first close only drops a reference. The second drops the
    // last one, and the process has to end with it.
    EXPECT_EQ(client.close(a.session).ret, 0u);
    EXPECT_EQ(loaded_pid(echo_uuid), pid) << "still held by the second session";
    EXPECT_EQ(client.close(b.session).ret, 0u);
    EXPECT_EQ(loaded_pid(echo_uuid), 0);
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Sessions, IdentifiersAreNotReusedSoon)
{
    Block_result a = client.open(echo_uuid);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    // Closed before the second open, so the old identifier is free when the new one is chosen;
    // only then does a different value say something about reuse.
    client.close(a.session);
    Block_result b = client.open(echo_uuid);
    ASSERT_EQ(b.ret, TEE_SUCCESS);
    EXPECT_NE(b.session, a.session);
    EXPECT_NE(b.session, 0u);
    client.close(b.session);
}

// What the TA's command 4 answers of its session's client.
TEE_Identity identity_seen(Client &client, uint32_t session)
{
    Block_result r = client.invoke(session, 4, {memref(tmem_output, data_pa, sizeof(TEE_Identity))});
    EXPECT_EQ(r.ret, TEE_SUCCESS);
    TEE_Identity id{};
    // All calls use the same place in the pool, so the answer is copied out before another invoke
    // can overwrite it.
    std::vector<uint8_t> b = read_pool(data_pa, sizeof id);
    std::memcpy(&id, b.data(), sizeof id);
    return id;
}

TEST_F(Sessions, TheTaSeesTheClientOfEachSession)
{
    const TEE_UUID someone = {0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01}};
    struct Case {
        uint32_t login;
        TEE_UUID seen;  // a public login names no client
    } cases[] = {{TEE_LOGIN_PUBLIC, {}}, {TEE_LOGIN_USER, someone}, {TEE_LOGIN_APPLICATION, someone}};
    // All open at once: each invoke answers for its own session.
    std::vector<uint32_t> sessions;
    for (const Case &c : cases) {
        // The block is built here rather than by client.open, to choose the login and the client's
        // UUID. The UUID is sent for the public login as well, yet the TA must see an all-zero one
        // there.
        Block_result o =
            run_block(block::cmd_open, 0, 0, open_params(echo_uuid, c.login, someone),
                      [this](uint64_t pa, uint32_t n) { handle_client_request(pa, n, client.context()); });
        ASSERT_EQ(o.ret, TEE_SUCCESS);
        sessions.push_back(o.session);
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(cases[i].login);
        TEE_Identity id = identity_seen(client, sessions[i]);
        EXPECT_EQ(id.login, cases[i].login);
        EXPECT_TRUE(VraLoader::uuid_equal(id.uuid, cases[i].seen));
    }
    for (uint32_t s : sessions)
        client.close(s);
}

TEST_F(Sessions, UnknownSessions)
{
    // No session is open in this test. An invoke on an unknown identifier is an error, whereas a
    // close of one succeeds and does nothing.
    Block_result i = client.invoke(0x1234, 1, {});
    EXPECT_EQ(i.ret, TEE_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(i.origin, TEE_ORIGIN_TEE);
    Block_result c = client.close(0x1234);
    EXPECT_EQ(c.ret, 0u);
    EXPECT_EQ(c.origin, TEE_ORIGIN_TEE);
}

TEST_F(Sessions, KeptLoadedUntilItExits)
{
    const TEE_UUID kept = sample_uuid(0x0b);
    Block_result a = client.open(kept);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    client.close(a.session);
    int pid = loaded_pid(kept);
    EXPECT_GT(pid, 0) << "ta_flags bit 0 keeps it";
    // Once it exits, nothing keeps it: the next open loads it anew.
    vKvra *v = find_vra(kept);
    ASSERT_TRUE(v);
    v->task->terminate();
    release_vra(v);
    EXPECT_TRUE(process_gone(pid));
    // The process can be gone before the loader has dropped its entry, so the count is polled for
    // up to 1000 steps of 2 ms, about 2 seconds. TearDown would otherwise see a TA still loaded.
    for (int i = 0; i < 1000 && loaded_count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(Sessions, AFailingOpenStopsAFreshTa)
{
    // The refusal comes from the TA itself, as the origin shows, so it was loaded and running by
    // then. With session 0 there is nothing to close, and TearDown proves that the failed open
    // gave up its reference.
    Block_result a = client.open(sample_uuid(0x0a));
    EXPECT_EQ(a.ret, TEE_ERROR_GENERIC);
    EXPECT_EQ(a.origin, TEE_ORIGIN_TRUSTED_APP);
    EXPECT_EQ(a.session, 0u);
}

TEST_F(Sessions, DriverTaGetsNoSessionRequests)
{
    Block_result a = client.open(test_driver_uuid);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    // Origin TEE on a successful open means that the loader answered by itself and did not ask the
    // TA.
    EXPECT_EQ(a.origin, TEE_ORIGIN_TEE);
    Block_result i = client.invoke(a.session, 0, {});
    EXPECT_EQ(i.ret, TEE_SUCCESS) << "invoke is sent whatever the type";
    client.close(a.session);
}

TEST_F(Sessions, TwoClosesAtOnceCloseOnce)
{
    Block_result a = client.open(echo_uuid);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    int pid = loaded_pid(echo_uuid);
    // Both threads race for the one session. Just one of them may find it and drop its reference;
    // the other has to behave like a close of an unknown session. The counts in TearDown would
    // show a session left over.
    std::thread t1([&] { TEE_CloseSession(a.session); });
    std::thread t2([&] { TEE_CloseSession(a.session); });
    t1.join();
    t2.join();
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Sessions, TaThatExitsOnItsOwnIsLoadedAnew)
{
    const TEE_UUID exits = sample_uuid(0x04);
    Block_result a = client.open(exits);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    int pid = loaded_pid(exits);
    Block_result i = client.invoke(a.session, 0, {});
    // A TA that exits during the call is reported as a communication error, unlike a panic or a
    // hang, which give TEE_ERROR_TARGET_DEAD.
    EXPECT_EQ(i.ret, TEE_ERROR_COMMUNICATION);
    EXPECT_EQ(i.origin, TEE_ORIGIN_TEE);
    EXPECT_TRUE(process_gone(pid));
    // The loader drops the dead TA from its registry some time after the process ends, and the
    // open below must not come before that.
    for (int k = 0; k < 1000 && loaded_pid(exits) != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The session outlives its TA: its identifier is still known, or the answer would be
    // TEE_ERROR_BAD_PARAMETERS.
    EXPECT_EQ(client.invoke(a.session, 0, {}).ret, TEE_ERROR_COMMUNICATION)
        << "nothing sent to a TA that exited";
    Block_result b = client.open(exits);
    ASSERT_EQ(b.ret, TEE_SUCCESS) << "the dead TA is not found again";
    EXPECT_NE(loaded_pid(exits), pid);
    // Closing the session of the dead TA must not touch the newly loaded one, although both have
    // the same UUID.
    client.close(a.session);
    client.close(b.session);
}

TEST_F(Sessions, PanicIsADeadTarget)
{
    Block_result a = client.open(sample_uuid(0x05));
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    Block_result i = client.invoke(a.session, 0, {});
    EXPECT_EQ(i.ret, TEE_ERROR_TARGET_DEAD);
    EXPECT_EQ(i.origin, TEE_ORIGIN_TEE);
    client.close(a.session);
}

// A short bound on the TA calls of one test, set once its TA is loaded (a
// launch under emulation can take longer than the bound).
class Short_ta_calls {
public:
    Short_ta_calls() { set_ta_call_timeout_ms(300); }
    ~Short_ta_calls() { set_ta_call_timeout_ms(before_); }

private:
    // Initialised before the constructor's body runs, so it holds the bound from before the change
    // to 300 ms.
    const uint32_t before_ = ta_call_timeout_ms();
};

TEST_F(Sessions, HungTaIsDeadAfterTheBoundAndKilled)
{
    Block_result a = client.open(sample_uuid(0x08));
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    Short_ta_calls bound;
    // Read before the invoke, because the kill that follows the timeout takes the TA out of the
    // registry.
    int pid = loaded_pid(sample_uuid(0x08));
    Block_result i = client.invoke(a.session, 0, {});
    EXPECT_EQ(i.ret, TEE_ERROR_TARGET_DEAD);
    EXPECT_EQ(i.origin, TEE_ORIGIN_TEE);
    EXPECT_TRUE(process_gone(pid));
    client.close(a.session);
}

TEST_F(Sessions, CloseDuringAnInvokeLeavesTheInvokeItsTa)
{
    Block_result a = client.open(sample_uuid(0x08));
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    Short_ta_calls bound;
    uint32_t result = 0;
    // Calls the loader's function directly on a second thread, so that the close can overlap it.
    // The result is read only after the join, which makes the plain variable sufficient.
    std::thread invoke([&] {
        VraMgmt::Tee_param p[4];
        result = TEE_InvokeCommand(a.session, 0, 0, p, nullptr);
    });
    // 50 ms gives the invoke time to reach the TA and is well below its 300 ms bound, so the close
    // falls into the middle of the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TEE_CloseSession(a.session);
    invoke.join();
    // The invoke ends by its own time bound. The close took the session away but not the TA, which
    // the running call still needs.
    EXPECT_EQ(result, TEE_ERROR_TARGET_DEAD);
    for (int i = 0; i < 1000 && loaded_count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(Sessions, BufferUnderFortyBytesIsRefused)
{
    // The TA's buffer is too small to carry a request, so the open fails as if there were no such
    // TA, and TearDown checks that it does not stay loaded.
    Block_result a = client.open(sample_uuid(0x09));
    EXPECT_EQ(a.ret, TEE_ERROR_ITEM_NOT_FOUND);
    EXPECT_EQ(a.origin, TEE_ORIGIN_TEE);
}

// The TA's semaphore guards its buffer once another TA can reach it: before
// a bridge to the TA the loader's own lock suffices, after one a semaphore
// that cannot be taken ends the request and leaves the buffer alone.
TEST_F(Sessions, SemaphoreOnceTheBufferIsShared)
{
    Block_result a = client.open(echo_uuid);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    Block_result b = client.open(test_vra_uuid);
    ASSERT_EQ(b.ret, TEE_SUCCESS);
    // Two references, held to the end because the test uses the control buffer and the source's
    // task directly; both are released below.
    vKvra *v = find_vra(echo_uuid), *source = find_vra(test_vra_uuid);
    ASSERT_TRUE(v && source);
    // Repeated until remove answers 3. From then on the TA's semaphore cannot be taken, so an
    // invoke that tries to use it must fail.
    while (rig().sems().remove(v->control->semaphore()) != 3) {
    }
    const std::vector<Msg_param> add = {value(value_input, 2, 3), value(value_output)};
    EXPECT_EQ(client.invoke(a.session, 1, add).ret, TEE_SUCCESS) << "no other task reaches the buffer yet";

    // The request is opcode 0, then the source's UUID and the target's, 16 bytes each. The reply
    // brings the bridge's identifier as a word and its gate in the receive window.
    plat::Msg_stream ios;
    ios.put_u32(0);
    uint8_t u[16];
    VraLoader::uuid_to_bytes(test_vra_uuid, u);
    ios.put_bytes(u, 16);
    VraLoader::uuid_to_bytes(echo_uuid, u);
    ios.put_bytes(u, 16);
    plat::Cap gate = plat::cap_alloc();
    plat::set_rcv_cap(gate);
    ASSERT_EQ(ios.call(source->task->resolve("ta_manager"), 0).label(), 0) << "a bridge to the TA";
    uint32_t bridge = ios.get_u32();

    // Copied after the bridge is made and before the invoke, so that any difference later comes
    // from the invoke alone. The request must fail before a single byte is written, as another
    // task may be using the buffer.
    std::vector<uint8_t> before(v->control->bytes().begin(), v->control->bytes().end());
    Block_result i = client.invoke(a.session, 1, add);
    EXPECT_EQ(i.ret, TEE_ERROR_COMMUNICATION);
    EXPECT_EQ(i.origin, TEE_ORIGIN_TEE);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), v->control->bytes().begin()));

    // The bridge holds its target too, so it is destroyed before the references and sessions are
    // given up; otherwise the target would stay loaded.
    EXPECT_TRUE(destroy_bridge(bridge, source));
    plat::cap_free(gate);
    release_vra(v);
    release_vra(source);
    client.close(a.session);
    client.close(b.session);
    // The bridge, ended apart, lets its target go soon after.
    for (int k = 0; k < 2000 && loaded_count() != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

namespace {

// Only the loader, the TA's parent, makes a TA quit: a task with a bridge
// to it may not.
class Exit_status final : public plat::Server_object {
public:
    int dispatch(uintptr_t, plat::Msg_stream &ios) override
    {
        ios.get_u32();
        ios.get_u32();
        status.set_value(static_cast<int>(ios.get_u32()));
        return plat::no_reply;
    }
    std::promise<int> status;
};

TEST(Quit, OnlyFromTheTasParent)
{
    Client client;
    Block_result a = client.open(echo_uuid);
    ASSERT_EQ(a.ret, TEE_SUCCESS);
    vKvra *v = find_vra(echo_uuid);
    ASSERT_TRUE(v);
    Exit_status exit_status;
    outside::Server_thread parent;
    plat::Start_env env;
    // The sender gets a working gate to the TA, so a quit request does reach it and the refusal
    // has to come from the TA. Its parent is this test's object and not the loader.
    env.caps.push_back({"target", v->gate, plat::rights::rws});
    env.std_cap(plat::Env_cap::parent) = parent.add(&exit_status);
    plat::Cap sender = plat::cap_alloc();
    ASSERT_EQ(plat::task_spawn(sender, QUIT_SENDER_PATH, env), 0);
    // The sender may already have exited by now; the promise keeps the value until the future asks
    // for it.
    auto status = exit_status.status.get_future();
    ASSERT_EQ(status.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(status.get(), 0) << "the TA took a quit request of another task";
    // The sender's status is only its own view, so the TA is also checked directly: it has not
    // exited and still answers an invoke.
    EXPECT_FALSE(v->exited());
    EXPECT_EQ(client.invoke(a.session, 0, {}).ret, TEE_SUCCESS);
    release_vra(v);
    client.close(a.session);
    // Taken off the server before the object is destroyed, so that no message is dispatched to it
    // afterwards.
    parent.remove(&exit_status);
    plat::cap_free(sender);
}

}  // namespace
