// The demo: boots the default device in a fresh directory, shows its console
// while the start script runs, shows secure storage across a reboot, then
// shuts the device down.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "board/board.h"
#include "board/default_device.h"
#include "storage_demo.h"

int main()
{
    using namespace std::chrono_literals;
    char tmpl[] = "/tmp/vk_demo_XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::filesystem::path dir = tmpl;
    std::string error;
    if (!board::write_default_device(dir, error) || !demo::install_storage_ta(dir, error)) {
        std::fprintf(stderr, "vk_demo: %s\n", error.c_str());
        return 1;
    }
    std::printf("vk_demo: booting the default device in %s\n", dir.c_str());
    std::fflush(stdout);
    auto device = board::Board::boot(dir / board::device_files::config, error, true);
    int status = 0;
    if (!device) {
        std::fprintf(stderr, "vk_demo: %s\n", error.c_str());
        status = 1;
    } else {
        // The last start-up phase waits for the normal world's driver.
        if (device->boot_normal_world(20s)) {
            std::printf("vk_demo: the secure side is up\n");
            if (!demo::show_secure_storage(dir, device))
                status = 1;
        } else {
            std::printf("vk_demo: the secure side did not come up\n");
            status = 1;
        }
        if (!device || !device->shutdown())
            status = 1;
        std::printf("vk_demo: device shut down\n");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
