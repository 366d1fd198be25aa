#include "channels.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace plat::detail {
namespace {

// The socket's cookie, never given to another socket while the system runs;
// 0 where the host cannot tell it.
uint64_t cookie_of(int fd)
{
    uint64_t cookie = 0;
    socklen_t len = sizeof cookie;
    if (::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &len) != 0 || len != sizeof cookie)
        return 0;
    return cookie;
}

std::optional<Channel> new_channel(int pid)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return std::nullopt;
    Channel c;
    c.mine.reset(sv[0]);
    c.theirs.reset(sv[1]);
    c.cookie = cookie_of(sv[1]);
    c.pid = pid;
    return c;
}

}  // namespace

std::optional<Channel> Channel_pool::take(Channel_kind kind)
{
    const int pid = ::getpid();
    std::lock_guard g(lock_);
    // A forked child has copies of its parent's pairs: a receiver would take
    // its messages for the parent's.
    std::erase_if(kept_, [pid](const Kept &k) { return k.channel.pid != pid; });
    auto it = std::find_if(kept_.begin(), kept_.end(), [kind](const Kept &k) { return k.kind == kind; });
    if (it == kept_.end())
        return new_channel(pid);
    Channel c = std::move(it->channel);
    kept_.erase(it);
    return c;
}

void Channel_pool::keep(Channel_kind kind, Channel c, Unique_fd back)
{
    if (c.cookie == 0 || !back.valid() || cookie_of(back.get()) != c.cookie)
        return;
    c.theirs = std::move(back);
    std::lock_guard g(lock_);
    if (std::count_if(kept_.begin(), kept_.end(), [kind](const Kept &k) { return k.kind == kind; }) <
        static_cast<std::ptrdiff_t>(kept_max))
        kept_.push_back({kind, std::move(c)});
}

}  // namespace plat::detail
