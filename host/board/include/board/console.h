// The device console: the output of every program, line by line, each line
// prefixed with the program's name, and the board's own lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace board {

class Console {
public:
    explicit Console(bool echo);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // A new source named name: the write end of a pipe whose lines appear as
    // "name: line" (the caller hands it to the program and closes it), or -1.
    int add_source(const std::string &name);
    // A line of the board itself, "board: line".
    void say(std::string_view line);

    std::vector<std::string> lines() const;
    // Waits until a line that contains text has appeared; false on timeout.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout) const;

private:
    struct Source {
        std::string name;
        std::string partial;
    };
    void run();
    void read_source(int fd);
    void append(const std::string &line);

    const bool echo_;
    int epoll_ = -1;
    int wake_ = -1;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<int, Source> sources_;  // by read end; only the reader thread touches the partial lines
    std::vector<std::string> lines_;
    std::thread reader_;
};

}  // namespace board
