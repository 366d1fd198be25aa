#include "smc_call.h"

#include <mutex>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "portico/smc_call_form.h"
#include "vklog/log.h"

namespace portico {
namespace {

// The program's call object, made once by whichever thread calls first. A
// failed creation leaves the slot empty, so later calls fail.
plat::Cap call_object(bool &created_now_failed)
{
    static std::once_flag once;
    static plat::Cap object = plat::invalid_cap;
    std::call_once(once, [&created_now_failed] {
        object = plat::cap_alloc();
        const plat::Msgtag tag = plat::factory_create_smc(plat::env().factory(), object);
        if (plat::ipc_failed(tag)) {
            vk_pf_log_err("failed to create virtual machine, err=%ld\n",
                          static_cast<long>(plat::ipc_result(tag)));
            created_now_failed = true;
        }
    });
    return object;
}

}  // namespace

int smc_call(uint32_t id, uint32_t a1, uint32_t a2)
{
    bool create_failed = false;
    const plat::Cap object = call_object(create_failed);
    if (create_failed)
        return -1;
    // The host's call object hands every result back in the message
    // registers, so no buffer address goes with the flexpage word.
    const plat::Msgtag tag = smc_invoke(object, smc_flexpage_gate, id, a1, a2);
    if (plat::ipc_failed(tag)) {
        vk_pf_log_err("failed to access virtual machine, err=%ld\n",
                      static_cast<long>(plat::ipc_result(tag)));
        return -2;
    }
    return 0;
}

}  // namespace portico
