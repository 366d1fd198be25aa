/*
 * Creates kernel objects on behalf of a factory capability and puts them in the task's capability
 * table. Each create call first passes factory_for, which checks the factory, the target slot and
 * the permitted kind, then builds the object and hands it to put. Limits can only shrink down a
 * chain of factories, because a new one gets what both its parent allows and the request asks for.
 * Failures come back in the tag, either as an IPC error or as a label other than 0.
 */
#include "platform/factory.h"

#include <algorithm>

#include "cap_table.h"
#include "factory_object.h"
#include "gate.h"
#include "objects.h"
#include "platform/error_codes.h"
#include "platform/ipc.h"
#include "platform/kernel.h"
#include "platform/utcb.h"
#include "smc_object.h"

namespace plat {

using namespace detail;

namespace detail {

Factory_limits Factory_object::narrowed(const Factory_limits &wanted) const
{
    Factory_limits out{wanted.makes & limits_.makes, {}};
    const auto &mine = limits_.smc_functions;
    // An empty list means no restriction, not no ids, so an empty side yields the other side's
    // list. With {1, 2} allowed and {2, 3} wanted the result is {2}. An empty overlap would read
    // as unrestricted, which is why the smc bit is then dropped.
    if (mine.empty())
        out.smc_functions = wanted.smc_functions;
    else if (wanted.smc_functions.empty())
        out.smc_functions = mine;
    else
        for (uint32_t id : wanted.smc_functions)
            if (std::find(mine.begin(), mine.end(), id) != mine.end())
                out.smc_functions.push_back(id);
    // Asked for ids of which this factory allows none: no call may pass.
    if (!wanted.smc_functions.empty() && out.smc_functions.empty())
        out.makes &= ~factory_makes::smc;
    return out;
}

std::shared_ptr<Factory_object> factory_for(Cap factory, Cap slot, uint32_t kind_bit, Msgtag &refusal)
{
    auto f = Cap_table::get().lookup_as<Factory_object>(factory);
    if (!f || !slot.is_valid() || slot.slot() >= Cap_table::slot_count) {
        refusal = ipc_fail(ipc_err::not_existent, utcb().error);
        return nullptr;
    }
    if (!f->makes(kind_bit)) {
        refusal = Msgtag(err::perm, 0);
        return nullptr;
    }
    return f;
}

}  // namespace detail

namespace {

Msgtag fail(unsigned code)
{
    return ipc_fail(code, utcb().error);
}

Msgtag put(Cap slot, std::shared_ptr<Kobject> obj, uint32_t r)
{
    // A null object comes from a create that failed; the slot keeps what it held.
    if (!obj)
        return Msgtag(-12, 0);
    Cap_table::get().install(slot, std::move(obj), r);
    return Msgtag(0, 0);
}

}  // namespace

Msgtag factory_create_gate(Cap factory, Cap slot, Cap thread, uintptr_t label)
{
    Msgtag refusal;
    if (!factory_for(factory, slot, factory_makes::gate, refusal))
        return refusal;
    auto gate = Gate::create();
    // Without a valid thread the gate is made unbound, and gate_bind_thread can bind it later. A
    // thread without a live receive point ends the call before the slot is touched.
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
    Msgtag refusal;
    if (!factory_for(factory, slot, factory_makes::irq, refusal))
        return refusal;
    return put(slot, Irq_object::create(), rights::all);
}

Msgtag factory_create_smc(Cap factory, Cap slot)
{
    Msgtag refusal;
    auto f = factory_for(factory, slot, factory_makes::smc, refusal);
    if (!f)
        return refusal;
    Kernel_reply r = kernel().create_smc();
    // The request can fail on its way (ipc_error) or be refused by the kernel (label); the second
    // is passed on unchanged.
    if (r.ipc_error)
        return fail(r.ipc_error);
    if (r.label != 0)
        return Msgtag(r.label, 0);
    return put(slot, std::make_shared<Smc_object>(f->limits().smc_functions), rights::all);
}

Msgtag factory_create_factory(Cap factory, Cap slot, const Factory_limits &limits)
{
    Msgtag refusal;
    auto f = factory_for(factory, slot, factory_makes::factory, refusal);
    if (!f)
        return refusal;
    // The length is checked on the list as asked for, before narrowing could shorten it.
    if (limits.smc_functions.size() > max_smc_functions)
        return Msgtag(err::invalid, 0);
    return put(slot, std::make_shared<Factory_object>(f->narrowed(limits)), rights::all);
}

Msgtag gate_bind_thread(Cap gate, Cap thread, uintptr_t label)
{
    uint32_t held = 0;
    auto g = Cap_table::get().lookup_as<Gate>(gate, &held);
    if (!g)
        return fail(ipc_err::not_existent);
    // An invalid thread capability asks to unbind, which succeeds even if nothing was bound.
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
