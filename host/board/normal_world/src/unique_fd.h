// A host descriptor (or a negated error number in its place) closed on scope exit.
#pragma once

#include <unistd.h>

namespace nw {

class Unique_fd {
public:
    explicit Unique_fd(int fd) : fd_(fd) {}
    ~Unique_fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Unique_fd(const Unique_fd &) = delete;
    Unique_fd &operator=(const Unique_fd &) = delete;

    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace nw
