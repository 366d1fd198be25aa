// Messages of the driver's socket: one datagram each, with at most one
// descriptor beside it.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tee_driver {

// Sends the n bytes (and file, unless it is -1); whether all went. flags:
// more flags of sendmsg (MSG_DONTWAIT).
inline bool send_message(int socket, const void *bytes, size_t n, int file = -1, int flags = 0)
{
    iovec iov{const_cast<void *>(bytes), n};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    if (file >= 0) {
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &file, sizeof file);
    }
    ssize_t r;
    do
        r = ::sendmsg(socket, &m, MSG_NOSIGNAL | flags);
    while (r < 0 && errno == EINTR);
    return r == static_cast<ssize_t>(n);
}

struct Received {
    ssize_t size;  // 0 when the peer closed, < 0 on an error, above max when cut
    int file;      // the first descriptor that came with it, or -1
};

// One message into bytes (at most max of it); descriptors beyond the first
// are closed.
inline Received receive_message(int socket, void *bytes, size_t max)
{
    Received d{0, -1};
    iovec iov{bytes, max};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    do
        d.size = ::recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
    while (d.size < 0 && errno == EINTR);
    for (cmsghdr *c = CMSG_FIRSTHDR(&m); d.size >= 0 && c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int f;
            std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
            if (d.file < 0)
                d.file = f;
            else
                ::close(f);
        }
    }
    if (d.size >= 0 && (m.msg_flags & MSG_TRUNC))
        d.size = static_cast<ssize_t>(max) + 1;
    return d;
}

}  // namespace tee_driver
