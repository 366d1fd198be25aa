// A client of "VSD" that runs as a program of a test device: it reports
// that it serves, then at each interrupt asks "VSD" for each TA named by its
// arguments and prints one line per answer:
//   vsd_probe <irq> <uuid text>...
//   -> "<uuid text> <label> <image size> <FNV-1a of the image>"
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "handle/vsd_protocol.h"
#include "outside/icu_client.h"
#include "outside/reeagent.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/ipc.h"
#include "platform/irq.h"
#include "platform/msg_stream.h"
#include "platform/region.h"

namespace {

constexpr const char *package = "com.vktee.loader";

int result(plat::Msgtag t)
{
    return t.has_error() ? plat::ipc_failure(plat::ipc_error(t)) : t.label();
}

plat::Cap bind_irq(uint32_t number)
{
    int answer = 0;
    const plat::Cap irq = outside::icu_bind_new_irq(number, &answer);
    std::printf("irq bound %d\n", answer);
    return irq;
}

uint64_t fnv1a(plat::Cap ds, uint64_t size)
{
    void *va = nullptr;
    if (plat::rm_attach(&va, size, plat::rm_flags::ro | plat::rm_flags::search_addr, ds) != 0)
        return 0;
    uint64_t h = 0xcbf29ce484222325u;
    for (uint64_t i = 0; i < size; ++i)
        h = (h ^ static_cast<const uint8_t *>(va)[i]) * 0x100000001b3u;
    plat::rm_detach(va);
    return h;
}

void ask(const char *uuid)
{
    plat::Msg_stream ios;
    ios.put_u32(vsd::op_query);
    ios.put_string(package, static_cast<uint32_t>(std::strlen(package)));
    ios.put_string(uuid, static_cast<uint32_t>(std::strlen(uuid)));
    const plat::Cap slot = plat::cap_alloc();
    plat::set_rcv_cap(slot);
    const plat::Msgtag t = ios.call(plat::env().get_cap(vsd::cap_name), vsd::protocol);
    uint64_t size = 0, hash = 0;
    if (t.items() == 1 && ios.item_cap(0) == slot) {
        size = plat::ds_size(slot);
        hash = fnv1a(slot, size);
    }
    std::printf("%s %d %" PRIu64 " %016" PRIx64 "\n", uuid, result(t), size, hash);
    plat::cap_free(slot);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const plat::Cap irq = bind_irq(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)));
    std::printf("report %d\n", send_msg_2_reeagent(1, 0));
    std::fflush(stdout);
    for (;;) {
        if (plat::irq_wait(irq) != 0)
            continue;
        for (int i = 2; i < argc; ++i)
            ask(argv[i]);
        std::printf("round done\n");
        std::fflush(stdout);
    }
}
