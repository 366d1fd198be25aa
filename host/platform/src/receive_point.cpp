#include "receive_point.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "deadline.h"
#include "items.h"
#include "kobject.h"

namespace plat::detail {
namespace {

// Refuses a message: the sender hears the error, the receiver goes on.
void reject(Wire_in &in, unsigned code)
{
    if (in.ack.valid())
        wire_send_ack(in.ack.get(), code);
    if (in.reply.valid())
        wire_send_error(in.reply.get(), code);
}

// The process that made the socket pair sock belongs to: a sender makes its
// reply and acknowledgement channels itself.
int creator_pid(const Unique_fd &sock)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (!sock.valid() || ::getsockopt(sock.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0)
        return -1;
    return cred.pid;
}

// Waits for one event on the epoll set ep until the deadline: 1, 0 when it
// passed, -1 with errno. A timed wait polls the epoll descriptor itself:
// qemu-user, which runs the 32-bit ARM build, has no epoll_pwait2.
int next_event(int ep, epoll_event &ev, Deadline &d)
{
    if (d.never())
        return ::epoll_wait(ep, &ev, 1, -1);
    for (;;) {
        if (!wait_readable(ep, d))
            return 0;
        if (int n = ::epoll_wait(ep, &ev, 1, 0); n != 0)
            return n;
    }
}

}  // namespace

Receive_point::Receive_point() : ep_(::epoll_create1(EPOLL_CLOEXEC))
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return;
    mail_send_ = share_fd(sv[0]);
    add({share_fd(sv[1]), 0, false}, EPOLLIN);
}

uint64_t Receive_point::add(Entry e, uint32_t events)
{
    std::lock_guard g(lock_);
    uint64_t id = next_id_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    if (::epoll_ctl(ep_.get(), EPOLL_CTL_ADD, e.fd->get(), &ev) == 0)
        entries_.emplace(id, std::move(e));
    return id;
}

uint64_t Receive_point::bind(Shared_fd recv, uintptr_t label)
{
    return add({std::move(recv), label, false}, EPOLLIN);
}

void Receive_point::park(Unique_fd reply)
{
    add({share_fd(reply.release()), 0, true}, EPOLLRDHUP);
}

void Receive_point::unbind(uint64_t id)
{
    std::lock_guard g(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    ::epoll_ctl(ep_.get(), EPOLL_CTL_DEL, it->second.fd->get(), nullptr);
    entries_.erase(it);
}

Msgtag Receive_point::receive(uint32_t *mr, const Rcv_window *br, Timeout t, Sender &from, unsigned &err)
{
    Deadline d(t);
    for (;;) {
        epoll_event ev;
        int n = next_event(ep_.get(), ev, d);
        if (n == 0)
            return ipc_fail(ipc_err::rcv_timeout, err);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ipc_fail(ipc_err::rcv_canceled, err);
        }
        // epoll_event is packed: the id is copied out, never referred to.
        const uint64_t id = ev.data.u64;
        Entry e;
        {
            std::lock_guard g(lock_);
            auto it = entries_.find(id);
            if (it == entries_.end())
                continue;
            e = it->second;
        }
        if (e.parked) {  // the caller gave up waiting for this reply
            unbind(id);
            continue;
        }
        Wire_in in;
        int r = wire_recv(e.fd->get(), in, MSG_DONTWAIT);
        if (r == -EAGAIN || r == -EBADMSG)
            continue;       // a bad message is dropped with its descriptors
        if (r == -EPIPE) {  // nobody can send here any more
            unbind(id);
            continue;
        }
        if (in.error)
            continue;  // errors are only answers
        if (unsigned c = check_items(in, br)) {
            reject(in, c);
            continue;
        }
        if (in.ack.valid() && wire_send_ack(in.ack.get(), 0, in.ack.get()) != 0)
            continue;  // the sender withdrew it
        if (unsigned c = deliver(in, br, mr)) {
            reject(in, c);
            continue;
        }
        from.label = e.label;
        from.pid = creator_pid(in.reply.valid() ? in.reply : in.ack);
        from.reply = std::move(in.reply);
        return Msgtag(in.tag.label(), in.tag.words(), in.tag.items());
    }
}

}  // namespace plat::detail
