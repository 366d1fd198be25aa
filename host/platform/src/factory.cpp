#include "platform/factory.h"

#include "cap_table.h"
#include "gate.h"
#include "objects.h"
#include "platform/ipc.h"
#include "platform/kernel.h"
#include "platform/utcb.h"
#include "smc_object.h"

namespace plat {

using namespace detail;

namespace {

Msgtag fail(unsigned code)
{
    return ipc_fail(code, utcb().error);
}

bool usable(Cap factory, Cap slot)
{
    auto f = Cap_table::get().lookup(factory);
    return f && f->kind() == Kind::factory && slot.is_valid() && slot.slot() < Cap_table::slot_count;
}

Msgtag put(Cap slot, std::shared_ptr<Kobject> obj, uint32_t r)
{
    if (!obj)
        return Msgtag(-12, 0);
    Cap_table::get().install(slot, std::move(obj), r);
    return Msgtag(0, 0);
}

}  // namespace

Msgtag factory_create_gate(Cap factory, Cap slot, Cap thread, uintptr_t label)
{
    if (!usable(factory, slot))
        return fail(ipc_err::not_existent);
    auto gate = Gate::create();
    if (gate && thread.is_valid()) {
        auto th = Cap_table::get().lookup_as<Thread_object>(thread);
        auto rp = th ? th->receive_point() : nullptr;
        if (!rp)
            return Msgtag(-22, 0);
        gate->bind(rp, label);
    }
    return put(slot, std::move(gate), rights::all | rights::server);
}

Msgtag factory_create_irq(Cap factory, Cap slot)
{
    if (!usable(factory, slot))
        return fail(ipc_err::not_existent);
    return put(slot, Irq_object::create(), rights::all);
}

Msgtag factory_create_smc(Cap factory, Cap slot)
{
    if (!usable(factory, slot))
        return fail(ipc_err::not_existent);
    Kernel_reply r = kernel().create_smc();
    if (r.ipc_error)
        return fail(r.ipc_error);
    if (r.label != 0)
        return Msgtag(r.label, 0);
    return put(slot, std::make_shared<Smc_object>(), rights::all);
}

Msgtag gate_bind_thread(Cap gate, Cap thread, uintptr_t label)
{
    uint32_t held = 0;
    auto g = Cap_table::get().lookup_as<Gate>(gate, &held);
    if (!g)
        return fail(ipc_err::not_existent);
    if (!thread.is_valid()) {
        g->unbind();
        return Msgtag(0, 0);
    }
    auto th = Cap_table::get().lookup_as<Thread_object>(thread);
    auto rp = th ? th->receive_point() : nullptr;
    if (!rp)
        return fail(ipc_err::not_existent);
    if (!(held & rights::server) || !g->bind(rp, label))
        return Msgtag(-1, 0);
    return Msgtag(0, 0);
}

}  // namespace plat
