// A capability the loader holds for a TA, released exactly once: an object
// the loader made is deleted (which revokes it wherever it was mapped), one
// another task handed over is only let go, and one of the loader's start
// environment is only forgotten.
#pragma once

#include <utility>

#include "platform/cap.h"

namespace VraLoader {

class Cap_slot {
public:
    enum class Origin { own, borrowed, environment };

    Cap_slot() = default;
    ~Cap_slot() { release(); }
    Cap_slot(Cap_slot &&o) noexcept : cap_(std::exchange(o.cap_, plat::invalid_cap)), origin_(o.origin_) {}
    Cap_slot &operator=(Cap_slot &&o) noexcept
    {
        if (this != &o) {
            release();
            cap_ = std::exchange(o.cap_, plat::invalid_cap);
            origin_ = o.origin_;
        }
        return *this;
    }

    // A fresh slot of the loader's allocator for an object the loader makes;
    // throws the platform's runtime error -12 with text when none is left.
    static Cap_slot alloc(const char *text);
    // A capability of the loader's start environment.
    static Cap_slot environment(plat::Cap cap);
    // A slot of the loader's allocator holding an object another task
    // handed over.
    static Cap_slot borrowed(plat::Cap cap);

    plat::Cap cap() const { return cap_; }
    bool valid() const { return cap_.is_valid(); }
    // The slot holds an object another task handed over.
    void mark_borrowed() { origin_ = Origin::borrowed; }
    void release();
    // Gives the capability up without releasing it.
    plat::Cap take() { return std::exchange(cap_, plat::invalid_cap); }

private:
    plat::Cap cap_ = plat::invalid_cap;
    Origin origin_ = Origin::own;
};

}  // namespace VraLoader
