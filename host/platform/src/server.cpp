/*
 * Serves messages for registered objects: a round arms the receive windows, waits, turns the
 * message's label into an object, runs its handler and replies unless told not to. A label with
 * its two low bits cleared is taken as an object's address, but only if the process-wide set of
 * live labels holds it. Registering puts an object in that set and ties a gate to it;
 * unregistering reverses both and can first wait for a running handler.
 */
#include "platform/server.h"

#include <unordered_set>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/runtime_error.h"

namespace plat {
namespace {

// Every live server object, so that a label naming none is refused.
struct Live_objects {
    std::mutex lock;
    std::unordered_set<uintptr_t> labels;
};

Live_objects &live()
{
    static auto *l = new Live_objects;  // outlives every thread
    return *l;
}

// Marking twice has no further effect, so both the constructor and register_obj may mark the same
// object.
void set_live(const Server_object *obj, bool alive)
{
    std::lock_guard g(live().lock);
    if (alive)
        live().labels.insert(obj->label());
    else
        live().labels.erase(obj->label());
}

}  // namespace

Server_object::Server_object()
{
    set_live(this, true);
}

Server_object::~Server_object()
{
    set_live(this, false);
}

Server_object *Server_object::from_label(uintptr_t label)
{
    // The two low bits take no part in the lookup: 0x1000 and 0x1003 both find the object at
    // 0x1000. The handler still gets the full label.
    uintptr_t l = label & ~uintptr_t{3};
    std::lock_guard g(live().lock);
    return live().labels.count(l) ? reinterpret_cast<Server_object *>(l) : nullptr;
}

Registry::Registry() : Registry(this_thread_cap(), env().factory()) {}

Registry::Registry(Cap thread, Cap factory) : thread_(thread), factory_(factory) {}

Registry::~Registry()
{
    std::lock_guard g(lock_);
    // Holds only gates that register_obj created; gates passed in by the caller are not released
    // here.
    for (auto &[obj, gate] : own_gates_)
        cap_release(gate);
    for (unsigned i = 0; i < window_count_; ++i)
        cap_free(windows_[i]);
}

Cap Registry::register_obj(Server_object *obj)
{
    Cap gate = cap_alloc();
    if (!gate.is_valid())
        return invalid_cap;
    Msgtag t = factory_create_gate(factory_, gate, thread_, obj->label());
    if (ipc_failed(t)) {
        cap_free(gate);
        return invalid_cap;
    }
    obj->set_obj_cap(gate);
    set_live(obj, true);
    std::lock_guard g(lock_);
    own_gates_[obj] = gate;
    return gate;
}

Cap Registry::register_obj(Server_object *obj, std::string_view name)
{
    return register_obj(obj, env().get_cap(name));
}

Cap Registry::register_obj(Server_object *obj, Cap gate)
{
    Msgtag t = gate_bind_thread(gate, thread_, obj->label());
    if (ipc_failed(t))
        return invalid_cap;
    obj->set_obj_cap(gate);
    set_live(obj, true);
    return gate;
}

void Registry::unregister_obj(Server_object *obj, Wait wait)
{
    // A message already received for obj then finds no object.
    {
        std::unique_lock d(dispatch_lock_);
        set_live(obj, false);
        // Ends at once if no wait was asked for or obj is not being handled. A handler that
        // unregisters its own object must pass too, or it would wait for itself.
        dispatch_done_.wait(d, [&] {
            return wait == Wait::no || dispatching_ != obj || dispatch_thread_ == std::this_thread::get_id();
        });
    }
    Cap own = invalid_cap;
    {
        std::lock_guard g(lock_);
        auto it = own_gates_.find(obj);
        if (it != own_gates_.end()) {
            own = it->second;
            own_gates_.erase(it);
        }
    }
    // A gate made here is released; one supplied by the caller is only unbound.
    if (own.is_valid())
        cap_release(own);
    else
        gate_bind_thread(obj->obj_cap(), invalid_cap, 0);
    obj->set_obj_cap(invalid_cap);
}

void Registry::set_rcv_windows(unsigned count)
{
    // Only grows: a count at or below the present one changes nothing, and Utcb::max_windows is
    // the ceiling.
    for (; window_count_ < count && window_count_ < Utcb::max_windows; ++window_count_)
        windows_[window_count_] = cap_alloc();
}

void Registry::arm_windows()
{
    Utcb &u = utcb();
    u.br = {};
    for (unsigned i = 0; i < window_count_; ++i)
        u.br[i] = Rcv_window::for_cap(windows_[i]);
}

int Registry::dispatch(uintptr_t label, Msg_stream &ios)
{
    Server_object *obj;
    {
        // Lookup and marking share one lock hold, so unregister_obj either removes the label first
        // and the lookup fails, or finds dispatching_ set and can wait.
        std::lock_guard d(dispatch_lock_);
        obj = Server_object::from_label(label);
        if (!obj)
            return no_such_object;
        dispatching_ = obj;
        dispatch_thread_ = std::this_thread::get_id();
    }
    // Its destructor clears the mark on a normal return and when an exception passes through, so a
    // waiting unregister_obj is woken either way.
    struct Done {
        Registry &r;
        ~Done()
        {
            std::lock_guard d(r.dispatch_lock_);
            r.dispatching_ = nullptr;
            r.dispatch_done_.notify_all();
        }
    } done{*this};
    try {
        return obj->dispatch(label, ios);
    } catch (const Runtime_error &e) {
        ios.reset_put();
        return e.code();
    }
}

bool Registry::serve_one(Timeout t)
{
    uintptr_t label = 0;
    arm_windows();
    Msgtag tag = wait(&label, t);
    if (tag.has_error())
        return false;
    Msg_stream ios;
    ios.load(tag, utcb().mr);
    int r = dispatch(label, ios);
    // Capabilities that arrived now belong to the dispatch; the windows get new slots.
    for (unsigned i = 0; i < ios.items() && i < window_count_; ++i)
        if (ios.item_cap(i).is_valid())
            windows_[i] = cap_alloc();
    if (r != no_reply) {
        ios.store(utcb().mr);
        reply(ios.out_tag(r));
    }
    return true;
}

// Ignores the result of serve_one, so a failed wait just leads to the next round.
void Registry::loop()
{
    for (;;)
        serve_one();
}

}  // namespace plat
