/*
 * Maps capability indices to shared objects and their rights in a fixed array of slots under one
 * mutex. A slot is free when it has neither references nor an object. Objects leave the table by
 * being moved out, so their last holder lets go of them after the lock is released.
 */
#include "cap_table.h"

#include "platform/cap_alloc.h"
#include "process_setup.h"

namespace plat::detail {

Cap_table &Cap_table::get()
{
    // The comma makes process_setup run before the table is built, once, under the static's
    // initialisation.
    static auto *table = (process_setup(), new Cap_table);  // outlives every thread
    return *table;
}

Cap Cap_table::alloc()
{
    std::lock_guard g(lock_);
    // Starts behind the slot handed out last and wraps: with next_ at 4095 it tries 4095, then 0.
    for (uint32_t n = 0; n < slot_count; ++n) {
        uint32_t i = (next_ + n) % slot_count;
        Slot &s = slots_[i];
        if (s.refs == 0 && !s.obj) {
            s.refs = 1;
            next_ = (i + 1) % slot_count;
            return Cap::from_slot(i);
        }
    }
    return invalid_cap;
}

void Cap_table::take(Cap cap)
{
    std::lock_guard g(lock_);
    if (in_range(cap) && slots_[cap.slot()].refs > 0)
        ++slots_[cap.slot()].refs;
}

std::shared_ptr<Kobject> Cap_table::drop(Cap cap, bool &last, uint32_t *rights)
{
    last = false;
    std::lock_guard g(lock_);
    if (!in_range(cap))
        return nullptr;
    Slot &s = slots_[cap.slot()];
    // Testing for zero first keeps the count from wrapping on a slot that was never handed out.
    if (s.refs == 0 || --s.refs > 0)
        return nullptr;
    last = true;
    if (rights)
        *rights = s.rights;
    s.rights = 0;
    return std::move(s.obj);
}

std::shared_ptr<Kobject> Cap_table::lookup(Cap cap, uint32_t *rights) const
{
    std::lock_guard g(lock_);
    if (!in_range(cap))
        return nullptr;
    const Slot &s = slots_[cap.slot()];
    if (rights)
        *rights = s.rights;
    return s.obj;
}

bool Cap_table::install(Cap cap, std::shared_ptr<Kobject> obj, uint32_t rights)
{
    std::shared_ptr<Kobject> old;  // let go of it outside the lock
    std::lock_guard g(lock_);
    if (!in_range(cap))
        return false;
    Slot &s = slots_[cap.slot()];
    old = std::exchange(s.obj, std::move(obj));
    s.rights = rights;
    return true;
}

std::shared_ptr<Kobject> Cap_table::remove(Cap cap)
{
    std::lock_guard g(lock_);
    if (!in_range(cap))
        return nullptr;
    // The references stay, so alloc does not hand the slot out again.
    slots_[cap.slot()].rights = 0;
    return std::move(slots_[cap.slot()].obj);
}

Cap Cap_table::install_new(std::shared_ptr<Kobject> obj, uint32_t rights)
{
    Cap cap = alloc();
    if (cap.is_valid())
        install(cap, std::move(obj), rights);
    return cap;
}

}  // namespace plat::detail

namespace plat {

using detail::Cap_table;

Cap cap_alloc()
{
    return Cap_table::get().alloc();
}

void cap_take(Cap cap)
{
    Cap_table::get().take(cap);
}

Cap cap_copy(Cap cap, uint32_t rights)
{
    uint32_t held = 0;
    auto obj = Cap_table::get().lookup(cap, &held);
    if (!obj)
        return invalid_cap;
    // Rights can only shrink: 5 held and 3 asked for give 1.
    return Cap_table::get().install_new(std::move(obj), held & rights);
}

void cap_free(Cap cap)
{
    bool last;
    Cap_table::get().drop(cap, last);
}

void cap_release(Cap cap)
{
    bool last;
    uint32_t held = 0;
    auto obj = Cap_table::get().drop(cap, last, &held);
    // Destroys only on the last reference and with the del right; cap_free just lets go.
    if (obj && (held & rights::del))
        obj->destroy();
}

}  // namespace plat
