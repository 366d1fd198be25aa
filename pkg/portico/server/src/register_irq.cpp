/*
 * Turns an interrupt number into a running handler in three steps: allocate a capability slot,
 * create an interrupt object in it and bind that through "icu", then request a handle from the
 * interrupt library. Each step needs the one before, so the first failure ends the sequence with
 * null.
 */
#include "register_irq.h"

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "vklog/log.h"

namespace portico {
namespace {

constexpr uint32_t icu_bind = 0;
constexpr int irq_priority = 255;

// Makes the interrupt object in slot and binds it to number; false with an
// error line.
bool bind_irq(plat::Cap slot, int number)
{
    plat::Msgtag tag = plat::factory_create_irq(plat::env().factory(), slot);
    if (plat::ipc_failed(tag)) {
        vk_pf_log_err("failed(%d) to create irq object\n", plat::ipc_result(tag));
        return false;
    }
    const plat::Cap icu = plat::env().get_cap("icu");
    if (!icu.is_valid()) {
        vk_pf_log_err("failed to get icu cap\n");
        return false;
    }
    plat::Msg_stream ios;
    // Message order is the operation, the interrupt number, then the capability of the object to
    // bind.
    ios.put_u32(icu_bind);
    ios.put_u32(static_cast<uint32_t>(number));
    ios.put_cap(slot, plat::rights::all);
    tag = ios.call(icu, 0);
    if (plat::ipc_failed(tag)) {
        vk_pf_log_err("failed(%d) to create irq object\n", plat::ipc_result(tag));
        return false;
    }
    return true;
}

}  // namespace

plat::Irq_handle *register_irq(int number, void (*handler)(void *), void *arg, uint32_t flags)
{
    const plat::Cap slot = plat::cap_alloc();
    if (!slot.is_valid()) {
        vk_pf_log_err("failed to allocate irq cap\n");
        return nullptr;
    }
    plat::Irq_handle *handle = nullptr;
    if (bind_irq(slot, number)) {
        handle = plat::irq_request(slot, handler, arg, irq_priority, flags);
        if (handle == nullptr)
            vk_pf_log_err("failed to request_irq\n");
    }
    // handle is null after a failed bind as well as after a failed request, so one release covers
    // both. On success the slot stays allocated, because the handle was made from it.
    if (handle == nullptr)
        plat::cap_release(slot);
    return handle;
}

void release_irq(plat::Irq_handle *handle)
{
    plat::irq_release(handle);
}

}  // namespace portico
