// Round-trip latency of IPC calls, printed as "name value" lines (median
// microseconds per call, over rounds of samples). The cross-task server is this program started again
// as a task with the argument "serve".
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
#include "vkbench/rounds.h"

namespace {

using namespace plat;

constexpr int calls_per_sample = 1000;
constexpr int warmup = 500;
constexpr int rounds = 15;

double now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// One sample: the median duration of one call over a run of calls, in microseconds.
double call_us(const std::function<void()> &one_call)
{
    std::vector<double> t(calls_per_sample);
    for (auto &d : t) {
        double a = now_us();
        one_call();
        d = now_us() - a;
    }
    return vkbench::median(std::move(t));
}

// Warms each call up, then samples the calls in alternating rounds; the
// median of each call's samples.
std::vector<double> median_us(const std::vector<std::function<void()>> &one_calls)
{
    std::vector<vkbench::Sample> figures;
    for (const auto &one_call : one_calls) {
        for (int i = 0; i < warmup; ++i)
            one_call();
        figures.push_back([&one_call] { return call_us(one_call); });
    }
    return vkbench::alternating_medians(figures, rounds);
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
    return median_us({[g] { call_ok(g, 0); }})[0];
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
class Floor_xproc {
public:
    Floor_xproc()
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv);
        pid_ = fork();
        if (pid_ == 0) {
            close(sv[0]);
            while (recv_fd(sv[1]))
                send_fd(sv[1], 0);
            _exit(0);
        }
        close(sv[1]);
        sock_ = sv[0];
    }
    ~Floor_xproc()
    {
        close(sock_);
        waitpid(pid_, nullptr, 0);
    }
    Floor_xproc(const Floor_xproc &) = delete;
    Floor_xproc &operator=(const Floor_xproc &) = delete;

    void one_call() const
    {
        send_fd(sock_, 0);
        recv_fd(sock_);
    }

private:
    int sock_ = -1;
    pid_t pid_ = -1;
};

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
    // The cross-task calls and their floor are compared: measured in turns.
    Cap ds = cap_alloc();
    mem_alloc(4096, ds);
    const Floor_xproc floor;
    const std::vector<double> xproc = median_us({
        [svc] { call_ok(svc, 0); },
        [svc, ds] {
            Utcb &u = utcb();
            u.mr[1] = rights::rw;
            u.mr[2] = ds.raw();
            call_ok(svc, 1);
        },
        [&floor] { floor.one_call(); },
    });
    std::printf("ipc_call_xproc_us %.2f\n", xproc[0]);
    std::printf("ipc_call_xproc_cap_us %.2f\n", xproc[1]);
    std::printf("floor_xproc_us %.2f\n", xproc[2]);
    cap_release(task);
    return 0;
}
