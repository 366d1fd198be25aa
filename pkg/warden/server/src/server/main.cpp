// warden: the security manager. It serves "VSD", the name space through
// which the loader obtains verified TA images, and reports to the normal
// world's agent once it serves.
#include <cstdlib>

#include "manager/ta_kind.h"
#include "outside/reeagent.h"
#include "platform/ipc.h"
#include "server/verify_server.h"
#include "vklog/log.h"

namespace {

constexpr uint32_t report_startup = 1;
constexpr uint32_t status_serving = 0;
constexpr int exit_no_service = 1;

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        log_err("Wrong argument count: %d, please check!\n", argc);
        return -1;
    }
    set_root_selector(std::atoi(argv[1]));
    // The report says the program serves, so it waits for the name space.
    if (!start_verify_server())
        return exit_no_service;
    send_msg_2_reeagent(report_startup, status_serving);
    for (;;)
        plat::sleep(plat::Timeout::never());
}
