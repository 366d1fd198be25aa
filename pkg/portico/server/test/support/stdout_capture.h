// Captures what the process writes to standard output (the log lines) while
// it lives.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace gate_test {

class Stdout_capture {
public:
    Stdout_capture();
    ~Stdout_capture();
    Stdout_capture(const Stdout_capture &) = delete;
    Stdout_capture &operator=(const Stdout_capture &) = delete;

    std::string text() const;
    // How often needle appears.
    unsigned count(std::string_view needle) const;
    // Waits until needle appeared at least n times; false on timeout.
    bool wait_for(std::string_view needle, unsigned n = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace gate_test
