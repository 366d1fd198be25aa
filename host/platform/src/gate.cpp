/*
 * Makes a gate from a socket pair and ties its receive end to at most one receive point at a time.
 * One mutex guards both ends and the binding.
 */
#include "gate.h"

#include <sys/socket.h>

namespace plat::detail {

std::shared_ptr<Gate> Gate::create()
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return nullptr;
    return std::make_shared<Gate>(share_fd(sv[0]), share_fd(sv[1]));
}

Gate::~Gate()
{
    unbind_locked();
}

Shared_fd Gate::send_end() const
{
    std::lock_guard g(lock_);
    return send_;
}

Shared_fd Gate::recv_end() const
{
    std::lock_guard g(lock_);
    return recv_;
}

bool Gate::bind(const std::shared_ptr<Receive_point> &rp, uintptr_t label)
{
    std::lock_guard g(lock_);
    if (!recv_)
        return false;
    // The old binding goes first, as bind_id_ can remember just one.
    unbind_locked();
    bind_id_ = rp->bind(recv_, label);
    bound_ = rp;
    return true;
}

void Gate::unbind()
{
    std::lock_guard g(lock_);
    unbind_locked();
}

void Gate::unbind_locked()
{
    // bound_ is weak, so a receive point that is already gone needs no unbinding.
    if (auto rp = bound_.lock())
        rp->unbind(bind_id_);
    bound_.reset();
}

void Gate::destroy()
{
    std::lock_guard g(lock_);
    unbind_locked();
    recv_.reset();
    send_.reset();
}

}  // namespace plat::detail
