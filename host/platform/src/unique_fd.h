// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <memory>
#include <utility>

namespace plat::detail {

class Unique_fd {
public:
    Unique_fd() = default;
    explicit Unique_fd(int fd) : fd_(fd) {}
    Unique_fd(Unique_fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Unique_fd &operator=(Unique_fd &&o) noexcept
    {
        if (this != &o)
            reset(std::exchange(o.fd_, -1));
        return *this;
    }
    Unique_fd(const Unique_fd &) = delete;
    Unique_fd &operator=(const Unique_fd &) = delete;
    ~Unique_fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A descriptor shared by several objects; closed when the last one lets go.
using Shared_fd = std::shared_ptr<Unique_fd>;

inline Shared_fd share_fd(int fd)
{
    return std::make_shared<Unique_fd>(fd);
}

}  // namespace plat::detail
