// What the platform gives a program loader: the memory allocator as a
// user-level factory, tasks made empty and started from a dataspace with
// capabilities mapped at given indexes, the delete right, a registry that
// lets objects go safely, the reference-count operation and the printed
// form of a runtime error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "cap_table.h"
#include "gate.h"
#include "platform/dataspace.h"
#include "platform/event.h"
#include "platform/msg_stream.h"
#include "platform/protocols.h"
#include "platform/runtime_error.h"
#include "platform/task_ops.h"
#include "test_server.h"

namespace {

using namespace plat;
using namespace plat_test;

// Plays the part of a program loader towards the platform. It asks the memory allocator for
// objects through user_factory_call or a hand-built stream, fills empty tasks with capabilities,
// starts the peer program in them from a dataspace and questions it over its gate. Mapping has to
// come before the start, since a started task accepts neither more capabilities nor a second
// start. Further tests follow what releasing, copying and unregistering do to callers and to
// dispatches still running, and how runtime errors are printed.
Msgtag user_factory_call(int label, std::initializer_list<uint32_t> words, Cap window)
{
    Msg_stream ios;
    for (uint32_t w : words)
        ios.put_u32(w);
    // A window is set only for requests whose answer carries a capability; those passing
    // invalid_cap expect a plain label.
    if (window.is_valid())
        set_rcv_cap(window);
    return ios.call(env().mem_alloc(), label);
}

TEST(User_factory, MetaProtocolNamesTheFactoryProtocol)
{
    auto f = static_cast<uint32_t>(factory_protocol);
    // A positive label is the answer here: 1 for a supported protocol, 0 for one that is not.
    EXPECT_EQ(result(user_factory_call(meta_protocol, {meta_op_supports, f}, invalid_cap)), 1);
    EXPECT_EQ(result(user_factory_call(meta_protocol, {meta_op_supports, 0x4005}, invalid_cap)), 0);
    // The first word selects the operation, and 1 is not the one for asking about protocols.
    EXPECT_EQ(result(user_factory_call(meta_protocol, {1, f}, invalid_cap)), -38);
    EXPECT_EQ(result(user_factory_call(task_release_protocol, {}, invalid_cap)), 0);
    EXPECT_EQ(result(user_factory_call(0x1234, {}, invalid_cap)), -39);
    // The kernel factory is not asked.
    Msg_stream ios;
    EXPECT_TRUE(ios.call(env().factory(), meta_protocol).has_error());
}

TEST(User_factory, MakesRegionMapsLogsAndSchedulers)
{
    // The strings go into the message before the words, after the protocol of the wanted object;
    // answer is the expected label.
    struct Case {
        const char *what;
        int object;
        std::vector<std::string> strings;
        std::vector<uint32_t> words;
        int answer;
    };
    const Case cases[] = {
        {"region map", rm_protocol, {}, {}, 0},
        {"log", log_protocol, {"tag", "B"}, {}, 0},
        {"log of a 16-character name", log_protocol, {"sixteen_chars_ab", "B"}, {}, 0},
        {"log of a longer name", log_protocol, {"seventeen_chars_x", "B"}, {}, -22},
        {"log without its colour", log_protocol, {"tag"}, {}, -22},
        {"scheduler", scheduler_protocol, {}, {0xA0, 0x90}, 0},
        {"scheduler without priorities", scheduler_protocol, {}, {}, -22},
        {"something else", 0x7777, {}, {}, -38},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cap slot = cap_alloc();
        Msg_stream ios;
        ios.put_u32(static_cast<uint32_t>(c.object));
        for (const auto &s : c.strings)
            ios.put_string(s.data(), static_cast<uint32_t>(s.size()));
        for (uint32_t w : c.words)
            ios.put_u32(w);
        set_rcv_cap(slot);
        EXPECT_EQ(result(ios.call(env().mem_alloc(), factory_protocol)), c.answer);
        // The slot is filled exactly when the request succeeded, so a refusal must not leave an
        // object behind.
        EXPECT_EQ(task_cap_valid(slot), c.answer == 0);
        cap_release(slot);
    }
    Msg_stream ios;
    ios.put_u32(static_cast<uint32_t>(rm_protocol));
    // The request is the one that succeeded above; only the missing receive slot makes it fail.
    EXPECT_EQ(ipc_error(ios.call(env().mem_alloc(), factory_protocol)), ipc_err::msg_cut) << "no window";
}

// The peer program as a dataspace, as a boot file set hands it out.
Cap peer_program()
{
    int fd = ::open(PEER_PATH, O_RDONLY | O_CLOEXEC);
    struct stat st;
    Cap ds = cap_alloc();
    EXPECT_TRUE(fd >= 0 && ::fstat(fd, &st) == 0);
    // The contents of a file are copied, so the descriptor can be closed right after this.
    EXPECT_EQ(ds_from_fd(ds, fd, 0, static_cast<uint64_t>(st.st_size), false), 0);
    ::close(fd);
    return ds;
}

// Holds a task and a thread that have not been started. Tests that start them rely on the
// destructor to end the program.
struct Made_task {
    Cap task = cap_alloc(), thread = cap_alloc();
    Made_task()
    {
        EXPECT_EQ(result(factory_create_task(env().factory(), task)), 0);
        EXPECT_EQ(result(factory_create_thread(env().factory(), thread)), 0);
    }
    ~Made_task()
    {
        // The thread goes first: deleting it ends the program that was started with it.
        cap_release(thread);
        cap_release(task);
    }
};

TEST(Made_task, MappedCapabilitiesAreNamedAtTheirIndexes)
{
    Cap program = peer_program(), svc = cap_alloc(), ds = cap_alloc();
    // Nobody in this process serves the gate; the started program attaches itself to it.
    ASSERT_EQ(result(factory_create_gate(env().factory(), svc)), 0);
    ASSERT_EQ(mem_alloc(1, ds), 0);
    Made_task t;
    // The program registers its object on this gate, so the mapping carries the server right
    // besides the usual ones.
    EXPECT_EQ(task_map(t.task, svc, Cap::from_slot(14), rights::rws | rights::server), 0);
    EXPECT_EQ(task_map(t.task, ds, Cap::from_slot(15), rights::rws), 0);
    EXPECT_EQ(task_map(t.task, ds, Cap::from_slot(15), rights::rws), -22) << "index taken";
    EXPECT_EQ(task_map(t.task, invalid_cap, Cap::from_slot(16), rights::rws), -22) << "nothing to map";
    EXPECT_EQ(task_map(t.thread, ds, Cap::from_slot(16), rights::rws), -22) << "not a task";
    Start_env env;
    // The names are tied to indexes already filled by task_map; the program finds each capability
    // by name at that index.
    env.caps = {start_cap_at("svc", Cap::from_slot(14)), start_cap_at("the_page", Cap::from_slot(15))};
    ASSERT_EQ(task_start(t.task, t.thread, program, "peer", env), 0);
    EXPECT_GT(task_pid(t.task), 0);

    for (auto [name, valid] : {std::pair{"svc", 1u}, {"the_page", 1u}, {"no_such_name", 0u}}) {
        Msg_stream s;
        s.put_u32(peer::env_report);
        s.put_string(name, static_cast<uint32_t>(std::strlen(name)));
        ASSERT_EQ(result(s.call(svc, peer::label)), 0);
        EXPECT_EQ(s.get_u32(), valid) << name;
        // The answer gives the argument count next and then the arguments. With none, the
        // following word is already the size of the auxiliary record.
        ASSERT_EQ(s.get_u32(), 0u) << "no arguments";
        ASSERT_EQ(s.get_u32(), 2u) << "the loader's auxiliary record";
    }
    EXPECT_EQ(task_map(t.task, ds, Cap::from_slot(20), rights::rws), -22) << "started";
    EXPECT_EQ(task_start(t.task, t.thread, program, "peer", {}), -22) << "started";
    cap_release(ds);
    cap_release(svc);
    cap_release(program);
}

TEST(Made_task, DeletingTheThreadEndsTheProgram)
{
    Cap program = peer_program(), svc = cap_alloc();
    ASSERT_EQ(result(factory_create_gate(env().factory(), svc)), 0);
    Made_task t;
    ASSERT_EQ(task_map(t.task, svc, Cap::from_slot(14), rights::rws | rights::server), 0);
    Start_env env;
    env.caps = {start_cap_at("svc", Cap::from_slot(14))};
    ASSERT_EQ(task_start(t.task, t.thread, program, "peer", env), 0);
    int pid = task_pid(t.task);
    Msg_stream s;
    s.put_u32(peer::echo);
    // The answer proves that the program is up before its thread is taken away.
    ASSERT_EQ(result(s.call(svc, peer::label)), 0);
    cap_release(t.thread);
    // The destructor must not release the old slot a second time.
    t.thread = invalid_cap;
    // Waits up to about two seconds. Signal 0 only asks whether the process exists, and an ended
    // one still counts until it has been reaped.
    for (int i = 0; i < 2000 && ::kill(pid, 0) == 0; ++i)
        ::usleep(1000);
    EXPECT_NE(::kill(pid, 0), 0);
    cap_release(svc);
    cap_release(program);
}

TEST(Made_task, AThreadStartsOneTaskAndADeletedTaskNone)
{
    Cap program = peer_program();
    Made_task t, other;
    cap_release(other.task);
    other.task = cap_alloc();
    ASSERT_EQ(result(factory_create_task(env().factory(), other.task)), 0);
    // The task is freshly made and was never started, so the refusal below comes from its deletion
    // alone.
    task_kill(other.task);
    EXPECT_EQ(task_start(other.task, other.thread, program, "peer", {}), -22) << "deleted";
    // A task capability in place of the program's dataspace is refused.
    EXPECT_EQ(task_start(t.task, t.thread, other.task, "peer", {}), -22) << "not a program";
    cap_release(program);
}

TEST(Rights, ReleaseWithoutTheDeleteRightOnlyLetsGo)
{
    Fn_object obj([](Msg_stream &) { return 5; });
    Cap gate;
    Server_thread server([&](Registry &r) { gate = r.register_obj(&obj); });
    auto g = detail::Cap_table::get().lookup(gate);
    // Installs a second name for the same object, with rights chosen here; rws does not include
    // the delete right.
    Cap copy = detail::Cap_table::get().install_new(g, rights::rws);
    cap_release(copy);
    Msg_stream ios;
    EXPECT_EQ(result(ios.call(gate, 0)), 5) << "a copy without the delete right revokes nothing";
    Cap full = detail::Cap_table::get().install_new(g, rights::all);
    // With the delete right a release revokes the object itself, so the original capability stops
    // working too.
    cap_release(full);
    // The timeouts keep the test from hanging should the call go unanswered.
    EXPECT_TRUE(ios.call(gate, 0, {Timeout::ms(2000), Timeout::ms(2000)}).has_error());
}

// An object whose dispatch of one call is held until go_on is released.
struct Held_dispatch {
    Event entered, go_on;
    // Set on the server thread and read on the test's thread, hence atomic.
    std::atomic<bool> finished{false};
    Fn_object obj{[this](Msg_stream &) {
        entered.release();
        go_on.take();
        finished = true;
        return 0;
    }};
    Registry *reg = nullptr;
    Cap gate;
    Server_thread server{[this](Registry &r) {
        reg = &r;
        gate = r.register_obj(&obj);
    }};
    // Declared last, because the call needs the gate that the server's set-up function fills.
    std::thread caller{[this] {
        Msg_stream ios;
        ios.call(gate, 0);
    }};
    ~Held_dispatch()
    {
        // The caller waits for an answer that comes only after the held dispatch goes on, so
        // joining without this release could block forever.
        go_on.release();
        caller.join();
    }
};

TEST(Registry, UnregisterWaitsForADispatchInProgress)
{
    Held_dispatch h;
    // Returns once the handler is running, so the unregistering below certainly meets a dispatch
    // in progress.
    h.entered.take();
    std::thread releaser([&] {
        // The delay lets unregister_obj start first. If it returned without waiting, finished
        // would still be false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        h.go_on.release();
    });
    h.reg->unregister_obj(&h.obj);
    EXPECT_TRUE(h.finished.load()) << "unregistered while dispatching";
    releaser.join();
}

TEST(Registry, UnregisterWithoutWaiting)
{
    Held_dispatch h;
    h.entered.take();
    h.reg->unregister_obj(&h.obj, Registry::Wait::no);
    // Not a race: nothing releases go_on before the destructor of h, so the handler cannot have
    // finished yet.
    EXPECT_FALSE(h.finished.load()) << "returns while the dispatch goes on";
}

TEST(Rights, ACopyNamesTheSameObjectInASlotOfItsOwn)
{
    Fn_object obj([](Msg_stream &) { return 6; });
    Cap gate;
    Server_thread server([&](Registry &r) { gate = r.register_obj(&obj); });
    Cap copy = cap_copy(gate, rights::rws);
    ASSERT_TRUE(copy.is_valid());
    // The copy has its own slot, so either name can be given up separately.
    EXPECT_NE(copy, gate);
    Msg_stream ios;
    EXPECT_EQ(result(ios.call(copy, 0)), 6);
    EXPECT_FALSE(cap_copy(cap_alloc(), rights::rws).is_valid()) << "an empty slot";
    // Deleting the gate through its own slot revokes the copy; the copy's slot stays.
    Cap full = detail::Cap_table::get().install_new(detail::Cap_table::get().lookup(gate), rights::all);
    cap_release(full);
    EXPECT_TRUE(ios.call(copy, 0, {Timeout::ms(2000), Timeout::ms(2000)}).has_error());
    // The slot still holds its capability although calls through it now fail, so it has to be
    // given back explicitly.
    EXPECT_TRUE(task_cap_valid(copy));
    cap_free(copy);
}

TEST(Kernel_ops, DecreaseReferenceCount)
{
    Cap ds = cap_alloc();
    // Nothing has been put into the slot yet; the same call succeeds once it holds a dataspace.
    EXPECT_EQ(kobject_dec_refcnt(ds, 1), -22);
    ASSERT_EQ(mem_alloc(1, ds), 0);
    EXPECT_EQ(kobject_dec_refcnt(ds, 1), 0);
    cap_release(ds);
}

TEST(Runtime_error, PrintedForm)
{
    std::string p = Runtime_error(-12, "allocating task cap").printed();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. What follows the backtrace heading is left open.
    EXPECT_EQ(p.rfind("Exception: Cannot allocate memory: allocating task cap\nBacktrace:\n", 0), 0u) << p;
    // Codes in the IPC range are printed by their IPC number, here -2004 as 4, instead of as a
    // system error text.
    EXPECT_EQ(Runtime_error(ipc_failure(ipc_err::not_existent), "x")
                  .printed()
                  .rfind("Exception: IPC error 4: x", 0),
              0u);
    try {
        throw_if_failed(Msgtag(-22, 0), "refused");
    } catch (const Runtime_error &e) {
        EXPECT_EQ(e.code(), -22);
        EXPECT_EQ(e.text(), "refused");
    }
    // Only failures throw; a positive label is an ordinary answer.
    EXPECT_NO_THROW(throw_if_failed(Msgtag(1, 0), "positive"));
}

}  // namespace
