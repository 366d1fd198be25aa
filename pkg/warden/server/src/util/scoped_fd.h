// A descriptor of the file helpers, closed with close_fd when the scope ends.
#pragma once

#include <climits>
#include <cstdint>

template <int (*close_fd)(int)>
class Scoped_fd {
public:
    explicit Scoped_fd(int fd) : fd_(fd) {}
    ~Scoped_fd()
    {
        if (fd_ >= 0)
            close_fd(fd_);
    }
    Scoped_fd(const Scoped_fd &) = delete;
    Scoped_fd &operator=(const Scoped_fd &) = delete;
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

private:
    int fd_;
};

// A length the helpers refuse: none, or more than one transfer can move.
inline bool bad_length(uint32_t len)
{
    return len == 0 || len > INT_MAX;
}
