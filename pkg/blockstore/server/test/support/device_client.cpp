/*
 * Runs a client's work between an interrupt and a closing line, with progress going to stdout for
 * a watcher on the console.
 */
#include "device_client.h"

#include <cstdio>
#include <cstdlib>

#include "outside/icu_client.h"
#include "outside/reeagent.h"
#include "platform/env.h"
#include "platform/ipc.h"
#include "platform/irq.h"

namespace storage_test {
namespace {

const std::string &arg(size_t i)
{
    // Static, so that the reference returned for a missing argument stays valid.
    static const std::string none;
    return i < plat::env().args().size() ? plat::env().args()[i] : none;
}

}  // namespace

const std::string &client_arg(size_t i)
{
    return arg(i + 1);
}

void client_main(const std::function<void()> &work)
{
    // Line buffering sends each line out as it ends, even where stdout is no terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int bound = 0;
    const plat::Cap irq =
        outside::icu_bind_new_irq(static_cast<uint32_t>(std::strtoul(arg(0).c_str(), nullptr, 0)), &bound);
    std::printf("report %d\n", send_msg_2_reeagent(1, 0));
    plat::irq_wait(irq);
    work();
    std::printf("done\n");
    std::fflush(stdout);
    for (;;)
        plat::sleep(plat::Timeout::never());
}

}  // namespace storage_test
