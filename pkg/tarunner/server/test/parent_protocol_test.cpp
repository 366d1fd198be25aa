// The parent protocol on a task object's gate: only the exit signal ends the
// TA (no reply, state 2, everything released, the exit semaphore posted).
#include <gtest/gtest.h>

#include <optional>

#include "app_task.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "platform/protocols.h"
#include "server_thread.h"

namespace {

using namespace VraLoader;

struct Case {
    const char *what;
    int label;
    std::vector<uint32_t> words;
    std::optional<int> answer;  // none: no reply
    uint32_t state_after;
};

// The words stand for opcode, signal and value, in that order. The empty message has to end just
// like opcode 0 with signal 0.
const Case cases[] = {
    {"another protocol", 0, {0, 0, 0}, -39, task_created},
    {"another opcode", plat::parent_protocol, {1, 0, 0}, -38, task_created},
    {"another signal", plat::parent_protocol, {0, 5, 0}, 0, task_created},
    {"the exit signal", plat::parent_protocol, {0, 0, 3}, std::nullopt, task_exited},
    {"an empty message is the exit signal", plat::parent_protocol, {}, std::nullopt, task_exited},
};

TEST(Parent_protocol, Table)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Task_ref t(new App_task(ta_parent_server().registry()));
        ASSERT_TRUE(t->gate().is_valid());
        plat::Msg_stream ios;
        for (uint32_t w : c.words)
            ios.put_u32(w);
        // The receive bound lets the silent rows finish: a call that gets no reply comes back
        // after 300 ms with an error.
        plat::Msgtag reply = ios.call(t->gate(), c.label, {plat::Timeout::never(), plat::Timeout::ms(300)});
        if (c.answer) {
            ASSERT_FALSE(reply.has_error());
            EXPECT_EQ(reply.label(), *c.answer);
            // sem_trywait fails while the count is zero, so a nonzero result shows that nothing
            // was posted.
            EXPECT_NE(::sem_trywait(&t->exit_semaphore()), 0) << "no exit heard";
        } else {
            ASSERT_TRUE(reply.has_error());
            EXPECT_EQ(plat::ipc_error(reply), plat::ipc_err::rcv_timeout);
            // A timed-out call does not tell how far the server got, so the exit is awaited before
            // the released gates and the state are looked at.
            EXPECT_EQ(wait_for_exit(*t), 0);
            EXPECT_FALSE(t->tee_server_gate().is_valid());
            EXPECT_FALSE(t->task().is_valid());
        }
        EXPECT_EQ(t->state().load(), c.state_after);
    }
}

TEST(Parent_protocol, NoDispatchOnceTheObjectIsGone)
{
    plat::Cap gate;
    {
        Task_ref t(new App_task(ta_parent_server().registry()));
        // The handle is copied out so that it can still be called after the block has dropped the
        // only reference held here.
        gate = t->gate();
    }
    plat::Msg_stream ios;
    // Both bounds are finite so that a call to the vanished object cannot hang the test; whichever
    // IPC error comes back will do.
    EXPECT_TRUE(ios.call(gate, plat::parent_protocol, {plat::Timeout::ms(1000), plat::Timeout::ms(1000)})
                    .has_error());
}

}  // namespace
