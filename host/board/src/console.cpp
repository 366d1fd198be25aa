#include "board/console.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace board {
namespace {
constexpr size_t max_line = 4096;
constexpr const char *board_name = "board";
}  // namespace

Console::Console(bool echo) : echo_(echo)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    reader_ = std::thread([this] { run(); });
}

Console::~Console()
{
    eventfd_write(wake_, 1);
    reader_.join();
    for (auto &[fd, s] : sources_)
        ::close(fd);
    ::close(wake_);
    ::close(epoll_);
}

int Console::add_source(const std::string &name)
{
    int p[2];
    if (::pipe2(p, O_CLOEXEC) < 0)
        return -1;
    {
        std::lock_guard g(lock_);
        sources_[p[0]] = Source{name, {}};
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = p[0];
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, p[0], &ev) < 0) {
        std::lock_guard g(lock_);
        sources_.erase(p[0]);
        ::close(p[0]);
        ::close(p[1]);
        return -1;
    }
    return p[1];
}

void Console::say(std::string_view line)
{
    append(std::string(board_name) + ": " + std::string(line));
}

void Console::append(const std::string &line)
{
    if (echo_) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::lock_guard g(lock_);
    lines_.push_back(line);
    changed_.notify_all();
}

void Console::run()
{
    for (;;) {
        epoll_event evs[16];
        int n = ::epoll_wait(epoll_, evs, 16, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        for (int i = 0; i < n; ++i) {
            if (evs[i].data.fd == wake_)
                return;
            read_source(evs[i].data.fd);
        }
    }
}

// Reads what the source has; at its end the last partial line is flushed and
// the source is dropped.
void Console::read_source(int fd)
{
    std::string name, partial;
    {
        std::lock_guard g(lock_);
        auto it = sources_.find(fd);
        if (it == sources_.end())
            return;
        name = it->second.name;
        partial = std::move(it->second.partial);
    }
    char buf[4096];
    ssize_t n;
    do
        n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    bool ended = n <= 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n' || partial.size() == max_line) {
            append(name + ": " + partial);
            partial.clear();
            if (buf[i] == '\n')
                continue;
        }
        partial += buf[i];
    }
    if (ended && !partial.empty())
        append(name + ": " + partial);
    std::lock_guard g(lock_);
    if (ended) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        sources_.erase(fd);
    } else {
        sources_[fd].partial = std::move(partial);
    }
}

std::vector<std::string> Console::lines() const
{
    std::lock_guard g(lock_);
    return lines_;
}

bool Console::wait_for(std::string_view text, std::chrono::milliseconds timeout) const
{
    std::unique_lock g(lock_);
    size_t seen = 0;
    return changed_.wait_for(g, timeout, [&] {
        for (; seen < lines_.size(); ++seen)
            if (lines_[seen].find(text) != std::string::npos)
                return true;
        return false;
    });
}

}  // namespace board
