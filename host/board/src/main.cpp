// The board: boots a device and shows its console until it is told to stop.
//
//   board <device directory>   boots the device.conf of that directory
//   board --default <dir>      writes the default device into dir, boots it
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/default_device.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: board <device directory> | board --default <directory>\n");
    return 2;
}

int stop_pipe[2];

void on_stop(int)
{
    char b = 1;
    (void)!::write(stop_pipe[1], &b, 1);
}

// Waits for SIGINT or SIGTERM (handlers, not a blocked mask: the programs
// would inherit the mask).
void wait_for_stop()
{
    char b;
    while (::read(stop_pipe[0], &b, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::string dir;
    std::string error;
    if (argc == 2 && argv[1][0] != '-') {
        dir = argv[1];
    } else if (argc == 3 && std::strcmp(argv[1], "--default") == 0) {
        dir = argv[2];
        if (!board::write_default_device(dir, error)) {
            std::fprintf(stderr, "board: %s\n", error.c_str());
            return 1;
        }
    } else {
        return usage();
    }
    if (::pipe2(stop_pipe, O_CLOEXEC) < 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    auto b = board::Board::boot(std::filesystem::path(dir) / board::device_files::config, error, true);
    if (!b) {
        std::fprintf(stderr, "board: %s\n", error.c_str());
        return 1;
    }
    wait_for_stop();
    return b->shutdown() ? 0 : 1;
}
