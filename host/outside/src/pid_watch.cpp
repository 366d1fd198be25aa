#include "outside/pid_watch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace outside {

Pid_watch::~Pid_watch()
{
    for (auto &[pid, fd] : fds_)
        if (fd >= 0)
            ::close(fd);
}

void Pid_watch::watch(Sem_client pid)
{
    if (fds_.count(pid))
        return;
    int fd = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)) : -1;
    fds_[pid] = fd;
}

bool Pid_watch::alive(Sem_client pid)
{
    auto it = fds_.find(pid);
    if (it == fds_.end())
        return false;
    if (it->second < 0)
        return pid <= 0;  // an unknown caller is never taken for gone
    pollfd p{it->second, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;  // readable once the process has ended
}

void Pid_watch::forget(Sem_client pid)
{
    auto it = fds_.find(pid);
    if (it == fds_.end())
        return;
    if (it->second >= 0)
        ::close(it->second);
    fds_.erase(it);
}

}  // namespace outside
