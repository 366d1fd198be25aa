/*
 * Sends and receives messages for the current thread through the registers in its utcb. Outgoing
 * calls and sends go through ipc_to, while wait takes a message from the thread's own receive
 * point. It keeps that sender's reply descriptor in pending_reply, which reply then uses up, so a
 * reply answers the message of the latest wait.
 */
#include "platform/ipc.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "items.h"
#include "kobject.h"
#include "thread_state.h"
#include "transport.h"
#include "wire.h"

namespace plat {

using namespace detail;

Msgtag call(Cap dest, Msgtag tag, Timeouts t)
{
    Utcb &u = utcb();
    Msgtag r = ipc_to(dest, tag, u.mr, u.br.data(), t, false, u.error);
    // Receive windows serve one call; the caller sets them again before the next.
    u.br = {};
    return r;
}

Msgtag send(Cap dest, Msgtag tag, Timeout snd)
{
    Utcb &u = utcb();
    return ipc_to(dest, tag, u.mr, u.br.data(), {snd, Timeout::never()}, true, u.error);
}

Msgtag wait(uintptr_t *label, Timeout rcv)
{
    Thread_state &ts = thread_state();
    auto rp = this_receive_point();
    if (ts.pending_reply.valid())
        rp->park(std::move(ts.pending_reply));  // that caller stays blocked
    Sender from;
    Msgtag tag = rp->receive(ts.utcb.mr, ts.utcb.br.data(), rcv, from, ts.utcb.error);
    ts.utcb.br = {};
    ts.pending_reply = std::move(from.reply);
    ts.sender_pid = from.pid;
    if (label)
        *label = from.label;
    return tag;
}

Msgtag reply(Msgtag tag)
{
    Thread_state &ts = thread_state();
    // Moved out, so a second reply to the same message finds nothing and fails.
    Unique_fd caller = std::move(ts.pending_reply);
    if (!caller.valid())
        return ipc_fail(ipc_err::not_existent, ts.utcb.error);
    if (!tag.fits() || tag.has_error()) {
        // The caller is blocked on its answer, so it is told of the failure as well.
        wire_send_error(caller.get(), ipc_err::msg_cut);
        return ipc_fail(ipc_err::msg_cut, ts.utcb.error);
    }
    Wire_out out;
    out.tag = tag;
    out.words = ts.utcb.mr;
    out.reply_fd = caller.get();  // handed back: the caller calls with it again
    std::vector<Shared_fd> keep;
    encode_items(tag, ts.utcb.mr, out, keep);
    if (wire_send(caller.get(), out, MSG_DONTWAIT) != 0)
        return ipc_fail(ipc_err::snd_timeout, ts.utcb.error);
    return Msgtag(0, 0);
}

Msgtag reply_and_wait(Msgtag tag, uintptr_t *label, Timeout rcv)
{
    // A failed reply does not stop the wait; the returned tag is the wait's.
    reply(tag);
    return wait(label, rcv);
}

void sleep(Timeout t)
{
    if (t.is_never()) {
        for (;;)
            ::pause();
    }
    // 2500000 us become 2 s and 500000000 ns. After a signal nanosleep leaves the remaining time
    // in ts, so the loop does not start over.
    timespec ts{static_cast<time_t>(t.as_us() / 1000000), static_cast<long>(t.as_us() % 1000000) * 1000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

unsigned ipc_error(Msgtag tag)
{
    return tag.has_error() ? utcb().error : 0;
}

int sender_pid()
{
    return thread_state().sender_pid;
}

}  // namespace plat
