// The board: boots a device, boots its normal world, and shows its console
// until it is told to stop. Normal-world programs reach the device through
// the TEE client library meanwhile.
//
//   board <device directory>   boots the device.conf of that directory
//   board --default [<dir>]    writes the default device into dir (the
//                              client library's default device if none), boots it
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/default_device.h"
#include "tee_driver/driver_protocol.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: board <device directory> | board --default [<directory>]\n");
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
    } else if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--default") == 0) {
        dir = argc == 3 ? argv[2] : tee_driver::default_device_dir;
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
    using namespace std::chrono_literals;
    if (b->boot_normal_world(30s))
        std::printf("board: normal world up; clients connect to %s\n", b->client_device().c_str());
    else
        std::printf("board: the normal world's boot was not answered\n");
    std::fflush(stdout);
    wait_for_stop();
    return b->shutdown() ? 0 : 1;
}
