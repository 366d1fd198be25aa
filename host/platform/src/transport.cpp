#include "transport.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "cap_table.h"
#include "channels.h"
#include "deadline.h"
#include "gate.h"
#include "items.h"
#include "wire.h"

namespace plat::detail {
namespace {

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

// Waits until the receiver took the message; back gets the channel's far end
// when the acknowledgement carried it. On timeout the acknowledgement channel
// is shut, so a receiver that comes later drops the message; an
// acknowledgement that made it in before still counts.
unsigned await_ack(int ack, Deadline &d, Unique_fd &back)
{
    if (wait_readable(ack, d)) {
        const int r = wire_recv_ack(ack, back, MSG_DONTWAIT);
        return r >= 0 ? static_cast<unsigned>(r)
                      : ipc_err::not_existent;  // dropped untaken: the gate went away
    }
    ::shutdown(ack, SHUT_RD);
    Unique_fd shut;  // a shut channel is not used again
    const int r = wire_recv_ack(ack, shut, MSG_DONTWAIT);
    return r >= 0 ? static_cast<unsigned>(r) : ipc_err::snd_timeout;
}

// Receives the answer; back gets the reply channel's far end when the answer
// carried it.
unsigned receive_reply(int reply, uint32_t *mr, const Rcv_window *br, Msgtag &tag, Unique_fd &back)
{
    Wire_in in;
    int r = wire_recv(reply, in, 0);
    if (r == -EPIPE)
        return ipc_err::rcv_canceled;
    if (r != 0 || in.ack.valid())
        return ipc_err::msg_cut;
    back = std::move(in.reply);
    if (in.error)
        return in.error;
    if (unsigned c = check_items(in, br))
        return c;
    if (unsigned c = deliver(in, br, mr))
        return c;
    tag = Msgtag(in.tag.label(), in.tag.words(), in.tag.items());
    return 0;
}

// A message on the socket end of a gate or thread, with that object's channels.
Msgtag socket_ipc(int end, Channel_pool &channels, Msgtag tag, uint32_t *mr, const Rcv_window *br, Timeouts t,
                  bool one_way, unsigned &err)
{
    if (!tag.fits() || tag.has_error())
        return ipc_fail(ipc_err::msg_cut, err);
    Wire_out out;
    out.tag = tag;
    out.words = mr;
    std::vector<Shared_fd> keep;
    encode_items(tag, mr, out, keep);

    bool timed = one_way || !t.snd.is_never() || !t.rcv.is_never();
    std::optional<Channel> reply, ack;
    if ((!one_way && !(reply = channels.take(Channel_kind::reply))) ||
        (timed && !(ack = channels.take(Channel_kind::ack))))
        return ipc_fail(ipc_err::snd_canceled, err);
    out.reply_fd = reply ? reply->theirs.get() : -1;
    out.ack_fd = ack ? ack->theirs.get() : -1;

    Deadline snd(t.snd);
    if (unsigned c = enqueue(end, out, snd))
        return ipc_fail(c, err);
    // The receiver holds the only far ends now.
    if (reply)
        reply->theirs.reset();
    if (ack)
        ack->theirs.reset();
    keep.clear();
    if (ack) {
        Unique_fd back;
        if (unsigned c = await_ack(ack->mine.get(), snd, back))
            return ipc_fail(c, err);
        channels.keep(Channel_kind::ack, std::move(*ack), std::move(back));
    }
    if (one_way)
        return Msgtag(0, 0);

    Deadline rcv(t.rcv);
    if (!rcv.never() && !wait_readable(reply->mine.get(), rcv))
        return ipc_fail(ipc_err::rcv_timeout, err);
    Msgtag answer;
    Unique_fd back;
    if (unsigned c = receive_reply(reply->mine.get(), mr, br, answer, back))
        return ipc_fail(c, err);
    channels.keep(Channel_kind::reply, std::move(*reply), std::move(back));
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
    Channel_pool *channels = nullptr;
    if (obj->kind() == Kind::gate) {
        auto gate = std::static_pointer_cast<Gate>(obj);
        end = gate->send_end();
        channels = &gate->channels();
    } else if (obj->kind() == Kind::thread) {
        auto thread = std::static_pointer_cast<Thread_object>(obj);
        if (auto rp = thread->receive_point())
            end = rp->mailbox();
        channels = &thread->channels();
    } else {
        return obj->invoke(tag, mr, br, err);
    }
    if (!end)
        return ipc_fail(ipc_err::not_existent, err);
    return socket_ipc(end->get(), *channels, tag, mr, br, t, one_way, err);
}

}  // namespace plat::detail
