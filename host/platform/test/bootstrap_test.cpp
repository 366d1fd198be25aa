// The start record on its socket: it arrives whole even when signals
// interrupt the starting task while the socket is full.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "bootstrap.h"

namespace plat::detail {
namespace {

void on_signal(int) {}

// A signal handler installed without SA_RESTART, so a blocked send returns
// EINTR; the old one comes back at the end.
class Interrupting_signal {
public:
    Interrupting_signal()
    {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &old_);
    }
    ~Interrupting_signal() { sigaction(SIGUSR1, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

// Fills sock's send queue with datagrams; returns how many went in.
int fill(int sock)
{
    const int flags = fcntl(sock, F_GETFL);
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    const char filler[1024] = {};
    int count = 0;
    while (::send(sock, filler, sizeof filler, MSG_NOSIGNAL) > 0)
        ++count;
    fcntl(sock, F_SETFL, flags);
    return count;
}

TEST(Bootstrap, SendGoesOnWhenASignalInterruptsIt)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    Interrupting_signal signal;
    const int fillers = fill(sv[0]);
    ASSERT_GT(fillers, 0);

    Start_env env;
    env.args = {"first", "second"};
    env.words = {7, 8, 9};
    std::atomic<int> sent{1};
    std::thread sender([&] { sent = bootstrap_send(sv[0], env); });
    // The send blocks on the full queue; interrupt it again and again.
    for (int i = 0; i < 20; ++i) {
        pthread_kill(sender.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    char buf[1024];
    for (int i = 0; i < fillers; ++i)
        ASSERT_GT(::recv(sv[1], buf, sizeof buf, 0), 0);
    sender.join();
    ASSERT_EQ(sent, 0);

    Start_env_data out;
    ASSERT_TRUE(bootstrap_receive(sv[1], out));
    EXPECT_EQ(out.args, env.args);
    EXPECT_EQ(out.words, env.words);
    ::close(sv[0]);
    ::close(sv[1]);
}

}  // namespace
}  // namespace plat::detail
