// "ta_manager": bridges between TAs, driver lookup and service gates. The
// tests speak on a TA's own manager gate, as that TA would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/cap_alloc.h"
#include "platform/msg_stream.h"
#include "platform/task.h"
#include "support/bridge_end.h"
#include "support/sessions.h"
#include "ta_registry.h"
#include "tarunner/ta_channel.h"
#include "tarunner/tee_uuid.h"
#include "vksem/semaphore.h"
#include "vra.h"

namespace {

using namespace loader_test;
using namespace VraMgmt;
using namespace msg_type;

// One answer of the manager gate. cap is the slot offered for the reply, allocated even when no
// capability came; item tells whether one did.
struct Reply {
    int label;
    uint32_t word0;
    bool item;
    plat::Cap cap;
};

void put_uuid(plat::Msg_stream &ios, const TEE_UUID &u)
{
    uint8_t b[16];
    VraLoader::uuid_to_bytes(u, b);
    ios.put_bytes(b, sizeof b);
}

// A loaded TA with a session of the test, which speaks on its manager gate.
class Ta {
public:
    // Opening the session loads the TA. find_vra() is paired with release_vra(), so the gate, pid
    // and task reference are copied out before the hold goes back. ASSERT macros return from a
    // void function and cannot be used in a constructor, hence the EXPECT and the test of v.
    explicit Ta(Client &c, const TEE_UUID &uuid) : client_(c)
    {
        Block_result o = c.open(uuid);
        EXPECT_EQ(o.ret, TEE_SUCCESS);
        session_ = o.session;
        vKvra *v = find_vra(uuid);
        EXPECT_TRUE(v);
        if (v) {
            // The gate identifies its caller to the manager: what is sent on it counts as coming
            // from this TA.
            gate_ = v->task->resolve("ta_manager");
            pid_ = plat::task_pid(v->task->task());
            task_ = v->task;
            release_vra(v);
        }
    }
    // Closing the session lets a TA that is not kept go, unless a bridge or another session still
    // holds it.
    ~Ta() { client_.close(session_); }
    // Sends the words, then the UUIDs as 16 bytes each. Word 0 is the operation: 0 makes a bridge
    // from a source to a target UUID, 1 destroys the bridge with the id in word 1, 2 looks up a
    // driver by its id, 3 asks for the service gate of a UUID. For example, ask({0}, {s, t}) sends
    // one word and 32 bytes.
    Reply ask(std::initializer_list<uint32_t> words, std::initializer_list<TEE_UUID> uuids = {})
    {
        plat::Msg_stream ios;
        for (uint32_t w : words)
            ios.put_u32(w);
        for (const TEE_UUID &u : uuids)
            put_uuid(ios, u);
        plat::Cap slot = plat::cap_alloc();
        plat::set_rcv_cap(slot);
        plat::Msgtag t = ios.call(gate_, 0);
        // -9999 marks a failed IPC, apart from the labels the tests expect. A capability has
        // arrived when the stream's first item is the slot offered.
        Reply r{t.has_error() ? -9999 : t.label(), ios.get_u32(), ios.item_cap(0) == slot, slot};
        return r;
    }
    VraLoader::Task_ref task() const { return task_; }
    int pid() const { return pid_; }

private:
    Client &client_;
    uint32_t session_ = 0;
    plat::Cap gate_;
    int pid_ = 0;
    VraLoader::Task_ref task_;
};

// Unloading can finish after the call that caused it, so this polls up to 2000 times with 2 ms
// between, about 4 s. It returns quietly when the time is up; the caller has to check.
void wait_unloaded(const TEE_UUID &u)
{
    for (int i = 0; i < 2000 && loaded_pid(u) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

class Manager : public ::testing::Test {
protected:
    // Every test must leave no bridge behind. The wait comes first because a bridge's target may
    // still be stopping when the test body ends.
    void TearDown() override
    {
        wait_unloaded(test_vra_uuid);
        EXPECT_EQ(bridge_count(), 0u);
    }
    Client client;
};

// Whether the TA of uuid was given the capability of that name.
bool given(const TEE_UUID &uuid, const std::string &name)
{
    vKvra *v = find_vra(uuid);
    if (!v)
        return false;
    bool found = false;
    for (std::span<const VraLoader::Cap_entry> list : v->task->cap_lists())
        for (const VraLoader::Cap_entry &e : list)
            found = found || (e.name && name == e.name);
    release_vra(v);
    return found;
}

// The asking TA has no "TZ_sem": a bridge needs no semaphore.
TEST_F(Manager, ATaAsksAnotherThroughABridge)
{
    Block_result o = client.open(test_vra_client_uuid);
    ASSERT_EQ(o.ret, TEE_SUCCESS);
    EXPECT_FALSE(given(test_vra_client_uuid, "TZ_sem"));
    EXPECT_TRUE(given(test_vra_client_uuid, "ta_manager")) << "the check's premise";
    // Command 3 makes the TA add 40 and 2 through its bridge to the other TA. The last parameter
    // goes in as 9, 9, so the TEE_SUCCESS read from it afterwards, which is 0, must have been
    // written by the call.
    Block_result r = client.invoke(
        o.session, 3, {value(value_input, 40, 2), value(value_output), value(value_output, 9, 9)});
    ASSERT_EQ(r.ret, TEE_SUCCESS);
    EXPECT_EQ(r.params[2].a, TEE_SUCCESS) << "the bridged invoke's result";
    EXPECT_EQ(r.params[2].b, TEE_ORIGIN_TRUSTED_APP);
    EXPECT_EQ(r.params[1].a, 42u);
    wait_unloaded(test_vra_uuid);
    EXPECT_EQ(loaded_pid(test_vra_uuid), 0) << "the bridge's end stopped the TA it loaded";
    client.close(o.session);
}

TEST_F(Manager, ATaThroughABridgeIsTheTargetsClient)
{
    Block_result o = client.open(test_vra_client_uuid);
    ASSERT_EQ(o.ret, TEE_SUCCESS);
    // Command 5 brings back the client identity as the target saw it. The target must see the
    // asking TA, not the normal-world client that started the chain.
    Block_result r = client.invoke(o.session, 5, {memref(tmem_output, data_pa, sizeof(TEE_Identity))});
    ASSERT_EQ(r.ret, TEE_SUCCESS);
    TEE_Identity seen{};
    std::vector<uint8_t> b = read_pool(data_pa, sizeof seen);
    std::memcpy(&seen, b.data(), sizeof seen);
    EXPECT_EQ(seen.login, TEE_LOGIN_TRUSTED_APP);
    EXPECT_TRUE(VraLoader::uuid_equal(seen.uuid, test_vra_client_uuid)) << "the bridge's source";
    client.close(o.session);
}

TEST_F(Manager, BridgesOfTheAskingTa)
{
    Ta a(client, echo_uuid), b(client, sample_uuid(0x0b));
    // a names b as the source, yet the bridge becomes a's own: b cannot destroy it below and a
    // can. The manager goes by the gate the message came on, not by the UUID in it.
    Reply made = a.ask({0}, {b.task()->manifest().uuid, test_vra_uuid});
    ASSERT_EQ(made.label, 0);
    EXPECT_NE(made.word0, 0u);
    EXPECT_TRUE(made.item) << "the target's gate";
    int target = loaded_pid(test_vra_uuid);
    EXPECT_GT(target, 0) << "loaded for the bridge";

    EXPECT_EQ(b.ask({1, made.word0}).label, -2) << "only its source destroys a bridge";
    EXPECT_EQ(bridge_count(), 1u);
    EXPECT_EQ(a.ask({1, made.word0}).label, 0);
    EXPECT_EQ(a.ask({1, made.word0}).label, -2) << "destroyed twice";
    EXPECT_TRUE(process_gone(target));
    plat::cap_free(made.cap);

    const TEE_UUID unknown = sample_uuid(0x99);
    Reply none = a.ask({0}, {echo_uuid, unknown});
    // Label -5 says that word 0 carries a TEE error, here that no TA has the target's UUID.
    EXPECT_EQ(none.label, -5);
    EXPECT_EQ(none.word0, TEE_ERROR_ITEM_NOT_FOUND);
    EXPECT_EQ(a.ask({}).label, -5) << "an empty message: a bridge to the nil UUID";
    EXPECT_EQ(a.ask({7}).label, -38);
    plat::cap_free(none.cap);
    // The kept TA b stays loaded after its session: end it.
    b.task()->terminate();
}

TEST_F(Manager, DriversAndServiceGates)
{
    Ta a(client, echo_uuid);
    EXPECT_EQ(a.ask({2, 0x90}).label, -2) << "no driver loaded";
    {
        // The driver is found only while it is loaded: id 0x90 gives -2 before this scope and
        // succeeds inside it.
        Ta driver(client, test_driver_uuid);
        Reply d = a.ask({2, 0x90});
        EXPECT_EQ(d.label, 0);
        EXPECT_EQ(d.word0, test_driver_uuid.timeLow);
        plat::cap_free(d.cap);
        EXPECT_EQ(a.ask({2, 0}).label, -2) << "a session TA with driver id 0 is no driver";
    }
    Reply s = a.ask({3}, {echo_uuid});
    EXPECT_EQ(s.label, 0);
    EXPECT_TRUE(s.item);
    plat::cap_free(s.cap);
    // Asking for a service gate does not load the TA, unlike making a bridge.
    EXPECT_EQ(a.ask({3}, {test_vra_uuid}).label, -2) << "not loaded";
}

TEST_F(Manager, ASourceThatExitsDropsItsBridges)
{
    Ta a(client, echo_uuid);
    Reply made = a.ask({0}, {echo_uuid, test_vra_uuid});
    ASSERT_EQ(made.label, 0);
    plat::cap_free(made.cap);
    int target = loaded_pid(test_vra_uuid);
    ASSERT_GT(target, 0);
    // Ending the source must drop the bridge without a destroy request; since nothing else holds
    // the target, it goes too.
    a.task()->terminate();
    EXPECT_TRUE(process_gone(a.pid()));
    EXPECT_TRUE(process_gone(target)) << "the exit released the bridge's target";
}

TEST_F(Manager, ASelfBridgeHoldsItsTaUntilDestroyed)
{
    const TEE_UUID self = sample_uuid(0x03);
    int pid;
    uint32_t id;
    {
        // Source and target are the same TA. When the scope ends, the session closes and the
        // bridge alone keeps the TA loaded; id and pid are carried out for the steps after it.
        Ta a(client, self);
        pid = a.pid();
        Reply made = a.ask({0}, {self, self});
        ASSERT_EQ(made.label, 0);
        plat::cap_free(made.cap);
        id = made.word0;
    }
    EXPECT_EQ(loaded_pid(self), pid) << "held by its own bridge";
    vKvra *v = find_vra(self);
    ASSERT_TRUE(v);
    plat::Cap gate = v->task->resolve("ta_manager");
    // Released before the destroy, or this hold would keep the TA loaded and its process would not
    // end.
    release_vra(v);
    plat::Msg_stream ios;
    ios.put_u32(1);
    ios.put_u32(id);
    EXPECT_EQ(ios.call(gate, 0).label(), 0);
    EXPECT_TRUE(process_gone(pid));
}

// A bridge from the source to target.
struct Bridge : Bridge_end {
    Bridge(Ta &source, const TEE_UUID &target)
        : Bridge_end(source.task()->resolve("ta_manager"), source.task()->manifest().uuid, target)
    {
        EXPECT_TRUE(made);
    }
};

// Whether the TA of uuid holds its session number `session`, asked as the
// loader asks it (command 0 of the sample TA answers at once).
bool ta_holds_session(const TEE_UUID &uuid, uint32_t session)
{
    vKvra *v = find_vra(uuid);
    if (!v)
        return false;
    // This goes straight to the TA's gate, past any bridge, so the answer tells what the TA itself
    // holds. The registers are filled just before the call because another IPC in between would
    // overwrite them. An IPC error counts as not holding the session, as does a TA that is not
    // loaded.
    plat::utcb().mr[0] = TA_CMD_INVOKE_COMMAND;
    plat::utcb().mr[1] = session;
    plat::utcb().mr[2] = 0;
    int r = plat::ipc_result(plat::call(v->gate, plat::Msgtag(0, invoke_request_words)));
    release_vra(v);
    return r == 0;
}

TEST_F(Manager, ABridgedTaGetsABufferOfItsOwn)
{
    // A normal-world client's data passes through the target's buffer.
    Block_result nw = client.open(echo_uuid);
    ASSERT_EQ(nw.ret, TEE_SUCCESS);
    const std::string secret = "the normal world's client data, not for other TAs";
    write_pool(data_pa, {reinterpret_cast<const uint8_t *>(secret.data()), secret.size()});
    write_pool(data_pa + 0x1000, std::vector<uint8_t>(secret.size()));
    Block_result echoed = client.invoke(
        nw.session, 2,
        {memref(tmem_input, data_pa, secret.size()), memref(tmem_output, data_pa + 0x1000, secret.size())});
    ASSERT_EQ(echoed.ret, TEE_SUCCESS);
    vKvra *target = find_vra(echo_uuid);
    ASSERT_TRUE(target);
    auto holds_secret = [&](std::span<const uint8_t> b) {
        return std::search(b.begin(), b.end(), secret.begin(), secret.end()) != b.end();
    };
    ASSERT_TRUE(holds_secret(target->control->bytes())) << "the test's premise";

    Ta source(client, test_vra_uuid);
    {
        Bridge bridge(source, echo_uuid);
        EXPECT_NE(bridge.bytes.data(), nullptr);
        EXPECT_FALSE(holds_secret(bridge.bytes)) << "the buffer a bridged TA maps is not the target's";
        EXPECT_EQ(bridge.semaphore, semaphore_none) << "nor a semaphore";

        int pid = loaded_pid(echo_uuid);
        // The quit must be refused with a non-zero result and must also have no effect, which the
        // unchanged pid confirms after further requests.
        plat::utcb().mr[0] = TA_CMD_QUIT;
        EXPECT_NE(plat::ipc_result(plat::call(bridge.gate, plat::Msgtag(0, 1))), 0)
            << "a bridged TA cannot stop it";
        uint32_t sum = 0;
        Ta_reply s = bridge.open();
        ASSERT_EQ(s.kind, Ta_reply::Kind::answered);
        EXPECT_EQ(bridge.add(s.word0, 40, 2, sum).kind, Ta_reply::Kind::answered);
        EXPECT_EQ(sum, 42u) << "requests through the bridge still reach the target";
        EXPECT_EQ(loaded_pid(echo_uuid), pid);
        EXPECT_FALSE(holds_secret(bridge.bytes));
        EXPECT_EQ(source.ask({1, bridge.id}).label, 0);
    }
    release_vra(target);
    client.close(nw.session);
}

TEST_F(Manager, ABridgedOpenCannotNameItsClient)
{
    constexpr uint32_t timeout_ms = 10000;
    Ta source(client, test_vra_uuid);
    Bridge bridge(source, echo_uuid);
    const TEE_UUID someone = {0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01}};
    // The request claims an application login with a made-up UUID. The open succeeds all the same;
    // what counts is the identity the target then reports.
    const auto claim = open_request({TEE_LOGIN_APPLICATION, someone});
    Buffer_param none[buffer_params];
    Ta_reply o = request_with_buffer(timed_call(bridge.gate, timeout_ms), bridge.bytes, bridge.semaphore,
                                     claim.data(), claim.size(), 0, none, timeout_ms);
    ASSERT_EQ(o.kind, Ta_reply::Kind::answered);
    ASSERT_EQ(o.ta_result, TEE_SUCCESS);

    TEE_Identity seen{};
    Buffer_param p[buffer_params];
    p[0].data = reinterpret_cast<uint8_t *>(&seen);
    p[0].size = sizeof seen;
    // Command 4 of the target writes its client's identity into the memory output, for which p[0]
    // gives the address and the room.
    const uint32_t identity[invoke_request_words] = {TA_CMD_INVOKE_COMMAND, o.word0, 4};
    Ta_reply r =
        request_with_buffer(timed_call(bridge.gate, timeout_ms), bridge.bytes, bridge.semaphore, identity,
                            invoke_request_words, TEE_PARAM_TYPE_MEMREF_OUTPUT, p, timeout_ms);
    ASSERT_EQ(r.kind, Ta_reply::Kind::answered);
    EXPECT_EQ(r.ta_result, TEE_SUCCESS);
    EXPECT_EQ(seen.login, TEE_LOGIN_TRUSTED_APP) << "not the login the request named";
    EXPECT_TRUE(VraLoader::uuid_equal(seen.uuid, test_vra_uuid)) << "the bridge's source";
    EXPECT_EQ(bridge.close(o.word0), 0);
}

TEST_F(Manager, ABridgeUsesOnlyTheSessionsItOpened)
{
    Block_result nw = client.open(echo_uuid);
    ASSERT_EQ(nw.ret, TEE_SUCCESS);
    Ta source(client, test_vra_uuid);
    // Both bridges have the same source and the same target, so a refusal below must rest on the
    // bridge and not on the TA behind it.
    Bridge one(source, echo_uuid), other(source, echo_uuid);
    Ta_reply mine = one.open();
    ASSERT_EQ(mine.kind, Ta_reply::Kind::answered);
    ASSERT_EQ(mine.ta_result, TEE_SUCCESS);

    // Every session number of the target that the other bridge did not open:
    // the normal world's, the first bridge's, and numbers never handed out.
    for (uint32_t session = 0; session < 8; ++session) {
        uint32_t sum = 0;
        // other has opened nothing, so each number is to be refused with a TEE result instead of a
        // TA answer, whether or not the target knows a session of that number.
        Ta_reply r = other.add(session, 1, 2, sum);
        EXPECT_EQ(r.kind, Ta_reply::Kind::tee_result) << "invoke of session " << session;
        EXPECT_EQ(r.word0, TEE_ERROR_ITEM_NOT_FOUND) << "invoke of session " << session;
        EXPECT_EQ(other.close(session), tee_answer) << "close of session " << session;
    }
    uint32_t sum = 0;
    // The refused closes would show here: had one reached the target, this session or the normal
    // world's below could be gone.
    EXPECT_EQ(one.add(mine.word0, 40, 2, sum).kind, Ta_reply::Kind::answered);
    EXPECT_EQ(sum, 42u) << "the first bridge's session is still open";
    Block_result r = client.invoke(nw.session, 1, {value(value_input, 40, 2), value(value_output)});
    EXPECT_EQ(r.ret, TEE_SUCCESS) << "the normal world's session is still open";
    EXPECT_EQ(r.params[1].a, 42u);

    EXPECT_EQ(one.close(mine.word0), 0);
    EXPECT_EQ(one.close(mine.word0), tee_answer) << "closed twice";
    EXPECT_EQ(source.ask({1, one.id}).label, 0);
    EXPECT_EQ(source.ask({1, other.id}).label, 0);
    client.close(nw.session);
}

// A bridge makes no named semaphore, so none of its can be taken in advance
// by a task that reaches named semaphores (as the test does here, holding
// every name a bridge's semaphore might have had).
TEST_F(Manager, ABridgeWorksWhateverNamedSemaphoresAreHeld)
{
    struct Held_names {
        std::vector<uint32_t> ids;
        // Deletes the semaphores even when an ASSERT leaves the test early. held is declared
        // before source and bridge, so it is destroyed after them.
        ~Held_names()
        {
            for (uint32_t id : ids)
                vk_del_sem(id);
        }
    } held;
    for (unsigned n = 1; n <= 256; ++n) {
        const std::string name = "bridge." + std::to_string(n);
        uint32_t id = 0;
        ASSERT_EQ(vk_cre_sem(&id, 0, 1, name.c_str()), 0);
        held.ids.push_back(id);
    }
    Ta source(client, test_vra_uuid);
    {
        Bridge bridge(source, echo_uuid);
        EXPECT_EQ(bridge.semaphore, semaphore_none);
        Ta_reply s = bridge.open();
        ASSERT_EQ(s.kind, Ta_reply::Kind::answered);
        uint32_t sum = 0;
        EXPECT_EQ(bridge.add(s.word0, 40, 2, sum).kind, Ta_reply::Kind::answered);
        EXPECT_EQ(sum, 42u);
        EXPECT_EQ(bridge.close(s.word0), 0);
        EXPECT_EQ(source.ask({1, bridge.id}).label, 0);
    }
}

// Its sessions on the target are closed when the bridge is destroyed, and
// when its source exits.
TEST_F(Manager, AnEndedBridgeClosesItsSessions)
{
    // The same check runs for both ways of ending the bridge. Each round opens its own
    // normal-world session, so the target stays loaded and can be asked about its sessions
    // afterwards.
    for (bool source_exits : {false, true}) {
        SCOPED_TRACE(source_exits ? "its source exits" : "destroyed by its source");
        Block_result nw = client.open(echo_uuid);  // keeps the target loaded
        ASSERT_EQ(nw.ret, TEE_SUCCESS);
        {
            Ta source(client, test_vra_uuid);
            Bridge bridge(source, echo_uuid);
            Ta_reply s1 = bridge.open(), s2 = bridge.open();
            ASSERT_EQ(s1.kind, Ta_reply::Kind::answered);
            ASSERT_EQ(s2.kind, Ta_reply::Kind::answered);
            // Without this the later checks would pass for sessions that never existed.
            ASSERT_TRUE(ta_holds_session(echo_uuid, s1.word0) && ta_holds_session(echo_uuid, s2.word0));
            if (source_exits) {
                source.task()->terminate();
                EXPECT_TRUE(process_gone(source.pid()));
            } else {
                EXPECT_EQ(source.ask({1, bridge.id}).label, 0);
            }
            // The closing can lag behind the reply or the process's end, so this waits up to about
            // 4 s and leaves the verdict to the checks after it.
            for (int i = 0; i < 2000 && ta_holds_session(echo_uuid, s2.word0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_FALSE(ta_holds_session(echo_uuid, s1.word0));
            EXPECT_FALSE(ta_holds_session(echo_uuid, s2.word0));
        }
        Block_result r = client.invoke(nw.session, 0, {});
        EXPECT_EQ(r.ret, TEE_SUCCESS) << "the normal world's session is left alone";
        client.close(nw.session);
    }
}

}  // namespace
