#include "transport.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "cap_table.h"
#include "deadline.h"
#include "gate.h"
#include "items.h"
#include "wire.h"

namespace plat::detail {
namespace {

bool make_pair(Unique_fd &mine, Unique_fd &theirs)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return false;
    mine.reset(sv[0]);
    theirs.reset(sv[1]);
    return true;
}

unsigned send_error_code(int e)
{
    switch (e) {
    case -EPIPE:
    case -ECONNREFUSED:
    case -ECONNRESET:
    case -ENOTCONN:
    case -ENOTSOCK:
    case -EBADF:
        return ipc_err::not_existent;
    default:
        return ipc_err::snd_canceled;
    }
}

// Puts the datagram into the gate's queue before the deadline. 0 or an IPC error.
unsigned enqueue(int gate, const Wire_out &out, Deadline &d)
{
    if (d.never()) {
        int r = wire_send(gate, out, 0);
        return r ? send_error_code(r) : 0;
    }
    for (;;) {
        int r = wire_send(gate, out, MSG_DONTWAIT);
        if (r == 0)
            return 0;
        if (r != -EAGAIN)
            return send_error_code(r);
        pollfd p{gate, POLLOUT, 0};
        if (::ppoll(&p, 1, d.left(), nullptr) == 0)
            return ipc_err::snd_timeout;
    }
}

// Waits until the receiver took the message. On timeout the acknowledgement
// channel is shut, so a receiver that comes later drops the message; an
// acknowledgement that made it in before still counts.
unsigned await_ack(int ack, Deadline &d)
{
    uint8_t b;
    if (wait_readable(ack, d)) {
        if (::recv(ack, &b, 1, MSG_DONTWAIT) == 1)
            return b;
        return ipc_err::not_existent;  // dropped untaken: the gate went away
    }
    ::shutdown(ack, SHUT_RD);
    if (::recv(ack, &b, 1, MSG_DONTWAIT) == 1)
        return b;
    return ipc_err::snd_timeout;
}

unsigned receive_reply(int reply, uint32_t *mr, const Rcv_window *br, Msgtag &tag)
{
    Wire_in in;
    int r = wire_recv(reply, in, 0);
    if (r == -EPIPE)
        return ipc_err::rcv_canceled;
    if (r != 0 || in.reply.valid() || in.ack.valid())
        return ipc_err::msg_cut;
    if (in.error)
        return in.error;
    if (unsigned c = check_items(in, br))
        return c;
    if (unsigned c = deliver(in, br, mr))
        return c;
    tag = Msgtag(in.tag.label(), in.tag.words(), in.tag.items());
    return 0;
}

Msgtag gate_ipc(int gate, Msgtag tag, uint32_t *mr, const Rcv_window *br, Timeouts t, bool one_way,
                unsigned &err)
{
    if (!tag.fits() || tag.has_error())
        return ipc_fail(ipc_err::msg_cut, err);
    Wire_out out;
    out.tag = tag;
    out.words = mr;
    std::vector<Shared_fd> keep;
    encode_items(tag, mr, out, keep);

    bool timed = one_way || !t.snd.is_never() || !t.rcv.is_never();
    Unique_fd reply, reply_theirs, ack, ack_theirs;
    if ((!one_way && !make_pair(reply, reply_theirs)) || (timed && !make_pair(ack, ack_theirs)))
        return ipc_fail(ipc_err::snd_canceled, err);
    out.reply_fd = reply_theirs.get();
    out.ack_fd = ack_theirs.get();

    Deadline snd(t.snd);
    if (unsigned c = enqueue(gate, out, snd))
        return ipc_fail(c, err);
    reply_theirs.reset();
    ack_theirs.reset();
    keep.clear();
    if (ack.valid())
        if (unsigned c = await_ack(ack.get(), snd))
            return ipc_fail(c, err);
    if (one_way)
        return Msgtag(0, 0);

    Deadline rcv(t.rcv);
    if (!rcv.never() && !wait_readable(reply.get(), rcv))
        return ipc_fail(ipc_err::rcv_timeout, err);
    Msgtag answer;
    if (unsigned c = receive_reply(reply.get(), mr, br, answer))
        return ipc_fail(c, err);
    return answer;
}

}  // namespace

Msgtag ipc_to(Cap dest, Msgtag tag, uint32_t *mr, const Rcv_window *br, Timeouts t, bool one_way,
              unsigned &err)
{
    return ipc_to_object(Cap_table::get().lookup(dest), tag, mr, br, t, one_way, err);
}

Msgtag ipc_to_object(const std::shared_ptr<Kobject> &obj, Msgtag tag, uint32_t *mr, const Rcv_window *br,
                     Timeouts t, bool one_way, unsigned &err)
{
    if (!obj)
        return ipc_fail(ipc_err::not_existent, err);
    Shared_fd end;
    if (obj->kind() == Kind::gate) {
        end = std::static_pointer_cast<Gate>(obj)->send_end();
    } else if (obj->kind() == Kind::thread) {
        if (auto rp = std::static_pointer_cast<Thread_object>(obj)->receive_point())
            end = rp->mailbox();
    } else {
        return obj->invoke(tag, mr, br, err);
    }
    if (!end)
        return ipc_fail(ipc_err::not_existent, err);
    return gate_ipc(end->get(), tag, mr, br, t, one_way, err);
}

}  // namespace plat::detail
