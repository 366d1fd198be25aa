// A counted reference to a slot of the task's capability allocator: copies
// share the slot, and the last reference returns it to the allocator (the
// object itself lives on with its other holders).
#pragma once

#include <utility>

#include "platform/cap.h"
#include "platform/cap_alloc.h"

class Cap_ref {
public:
    Cap_ref() = default;
    // Adopts one reference of an allocated slot.
    explicit Cap_ref(plat::Cap cap) : cap_(cap) {}
    Cap_ref(const Cap_ref &other) : cap_(other.cap_)
    {
        if (cap_.is_valid())
            plat::cap_take(cap_);
    }
    Cap_ref(Cap_ref &&other) noexcept : cap_(std::exchange(other.cap_, plat::invalid_cap)) {}
    Cap_ref &operator=(Cap_ref other) noexcept
    {
        std::swap(cap_, other.cap_);
        return *this;
    }
    ~Cap_ref() { reset(); }

    plat::Cap get() const { return cap_; }
    bool is_valid() const { return cap_.is_valid(); }
    // Drops the reference held (if any), then holds cap.
    void reset(plat::Cap cap = plat::invalid_cap)
    {
        if (cap_.is_valid())
            plat::cap_free(cap_);
        cap_ = cap;
    }

private:
    plat::Cap cap_ = plat::invalid_cap;
};
