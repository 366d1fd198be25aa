// Round-trip latency of IPC calls, printed as "name value" lines (median
// microseconds per call). The cross-task server is this program started again
// as a task with the argument "serve".
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/server.h"
#include "platform/task.h"

namespace {

using namespace plat;

constexpr int calls = 20000;
constexpr int warmup = 500;

double now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Median duration of one call, in microseconds.
double median_us(const std::function<void()> &one_call)
{
    for (int i = 0; i < warmup; ++i)
        one_call();
    std::vector<double> t(calls);
    for (auto &d : t) {
        double a = now_us();
        one_call();
        d = now_us() - a;
    }
    std::nth_element(t.begin(), t.begin() + calls / 2, t.end());
    return t[calls / 2];
}

// Answers every message with its first word; drops capabilities it receives.
class Echo : public Server_object {
public:
    int dispatch(uintptr_t, Msg_stream &ios) override
    {
        ios.put_u32(ios.get_u32());
        for (unsigned i = 0; i < ios.items(); ++i)
            cap_release(ios.item_cap(i));
        return 0;
    }
};

[[noreturn]] void serve()
{
    Echo echo;
    Registry reg;
    reg.set_rcv_windows(1);
    reg.register_obj(&echo, "svc");
    reg.loop();
}

bool call_ok(Cap gate, unsigned items)
{
    utcb().mr[0] = 1;
    return !call(gate, Msgtag(0, 1, items)).has_error();
}

double inproc()
{
    std::promise<Cap> gate;
    auto f = gate.get_future();
    std::thread([&gate] {
        Echo echo;
        Registry reg;
        gate.set_value(reg.register_obj(&echo));
        reg.loop();
    }).detach();
    Cap g = f.get();
    return median_us([g] { call_ok(g, 0); });
}

double xproc_call(Cap svc)
{
    return median_us([svc] { call_ok(svc, 0); });
}

double xproc_cap(Cap svc)
{
    Cap ds = cap_alloc();
    mem_alloc(4096, ds);
    return median_us([svc, ds] {
        Utcb &u = utcb();
        u.mr[1] = rights::rw;
        u.mr[2] = ds.raw();
        call_ok(svc, 1);
    });
}

void send_fd(int sock, int fd)
{
    char byte = 1;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = ctl;
    mh.msg_controllen = sizeof ctl;
    cmsghdr *c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    sendmsg(sock, &mh, MSG_NOSIGNAL);
}

// Receives one message and closes the descriptor it carried; false at the end.
bool recv_fd(int sock)
{
    char byte;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = ctl;
    mh.msg_controllen = sizeof ctl;
    if (recvmsg(sock, &mh, MSG_CMSG_CLOEXEC) <= 0)
        return false;
    if (cmsghdr *c = CMSG_FIRSTHDR(&mh)) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        close(fd);
    }
    return true;
}

// The same round trip on a bare SOCK_SEQPACKET pair between two processes,
// one descriptor passed in each message.
double floor_xproc()
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv);
    pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        while (recv_fd(sv[1]))
            send_fd(sv[1], 0);
        _exit(0);
    }
    close(sv[1]);
    double r = median_us([s = sv[0]] {
        send_fd(s, 0);
        recv_fd(s);
    });
    close(sv[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "serve")
        serve();

    Cap svc = cap_alloc(), task = cap_alloc();
    factory_create_gate(env().factory(), svc);
    Start_env start;
    start.caps.push_back({"svc", svc, rights::all | rights::server});
    start.args = {"serve"};
    if (task_spawn(task, "/proc/self/exe", start) != 0) {
        std::fprintf(stderr, "cannot start the server task\n");
        return 1;
    }
    std::printf("ipc_call_inproc_us %.2f\n", inproc());
    std::printf("ipc_call_xproc_us %.2f\n", xproc_call(svc));
    std::printf("ipc_call_xproc_cap_us %.2f\n", xproc_cap(svc));
    std::printf("floor_xproc_us %.2f\n", floor_xproc());
    cap_release(task);
    return 0;
}
