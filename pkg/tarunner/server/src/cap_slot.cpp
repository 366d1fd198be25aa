/*
 * Settles who owns a capability: each factory sets the origin, and release goes by it to delete
 * the object, free the slot or do neither.
 */
#include "cap_slot.h"

#include "platform/cap_alloc.h"
#include "platform/runtime_error.h"

namespace VraLoader {

Cap_slot Cap_slot::alloc(const char *text)
{
    Cap_slot s;
    s.cap_ = plat::cap_alloc();
    if (!s.cap_.is_valid())
        throw plat::Runtime_error(-12, text);
    return s;
}

Cap_slot Cap_slot::environment(plat::Cap cap)
{
    Cap_slot s;
    s.cap_ = cap;
    s.origin_ = Origin::environment;
    return s;
}

Cap_slot Cap_slot::borrowed(plat::Cap cap)
{
    Cap_slot s;
    s.cap_ = cap;
    s.origin_ = Origin::borrowed;
    return s;
}

void Cap_slot::release()
{
    // Emptied first, so a second release, or the destructor after it, finds only invalid_cap.
    plat::Cap cap = std::exchange(cap_, plat::invalid_cap);
    if (origin_ == Origin::own)
        plat::cap_release(cap);
    else if (origin_ == Origin::borrowed)
        plat::cap_free(cap);
}

}  // namespace VraLoader
