/*
 * Tells whether client processes still run by means of pidfds, which stay bound to one process
 * even when its number is reused. fds_ holds the watched clients, with -1 for one that has no
 * descriptor. forget moves a descriptor to the bounded queue idle_, from which a later watch can
 * take it back without a new system call to open it.
 */
#include "outside/pid_watch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace outside {
namespace {

// Whether the process of the descriptor has ended (it is readable then).
bool ended(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    // The zero timeout makes this a probe that does not wait; 0 means still running.
    return ::poll(&p, 1, 0) != 0;
}

}  // namespace

Pid_watch::~Pid_watch()
{
    for (auto &[pid, fd] : fds_)
        if (fd >= 0)
            ::close(fd);
    for (auto &[pid, fd] : idle_)
        ::close(fd);
}

int Pid_watch::take_idle(Sem_client pid)
{
    auto it = std::find_if(idle_.begin(), idle_.end(), [pid](const auto &e) { return e.first == pid; });
    if (it == idle_.end())
        return -1;
    int fd = it->second;
    idle_.erase(it);
    // The pid may belong to a new process by now, so this descriptor must not be used for it.
    if (ended(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Pid_watch::watch(Sem_client pid)
{
    if (fds_.count(pid))
        return;
    int fd = take_idle(pid);
    if (fd < 0 && pid > 0)
        fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    fds_[pid] = fd;
}

bool Pid_watch::alive(Sem_client pid)
{
    auto it = fds_.find(pid);
    if (it == fds_.end())
        return false;
    if (it->second < 0)
        return pid <= 0;  // an unknown caller is never taken for gone
    return !ended(it->second);
}

void Pid_watch::forget(Sem_client pid)
{
    auto it = fds_.find(pid);
    if (it == fds_.end())
        return;
    if (it->second >= 0) {
        // At idle_max the descriptor that has been idle longest is closed to make room.
        if (idle_.size() == idle_max) {
            ::close(idle_.front().second);
            idle_.pop_front();
        }
        idle_.emplace_back(pid, it->second);
    }
    fds_.erase(it);
}

}  // namespace outside
