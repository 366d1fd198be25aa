#include "device_client.h"

#include <cstdio>
#include <cstdlib>

#include "outside/reeagent.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/irq.h"
#include "platform/msg_stream.h"

namespace storage_test {
namespace {

const std::string &arg(size_t i)
{
    static const std::string none;
    return i < plat::env().args().size() ? plat::env().args()[i] : none;
}

plat::Cap bind_irq(uint32_t number)
{
    const plat::Cap irq = plat::cap_alloc();
    plat::factory_create_irq(plat::env().factory(), irq);
    plat::Msg_stream ios;
    ios.put_u32(0);
    ios.put_u32(number);
    ios.put_cap(irq, plat::rights::all);
    ios.call(plat::env().get_cap("icu"), 0);
    return irq;
}

}  // namespace

const std::string &client_arg(size_t i)
{
    return arg(i + 1);
}

void client_main(const std::function<void()> &work)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const plat::Cap irq = bind_irq(static_cast<uint32_t>(std::strtoul(arg(0).c_str(), nullptr, 0)));
    std::printf("report %d\n", send_msg_2_reeagent(1, 0));
    plat::irq_wait(irq);
    work();
    std::printf("done\n");
    std::fflush(stdout);
    for (;;)
        plat::sleep(plat::Timeout::never());
}

}  // namespace storage_test
