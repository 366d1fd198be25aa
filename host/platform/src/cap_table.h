// The task's capability table and slot allocator.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kobject.h"
#include "platform/cap.h"

namespace plat::detail {

class Cap_table {
public:
    static constexpr uint32_t slot_count = 4096;

    static Cap_table &get();

    Cap alloc();
    void take(Cap cap);
    // Drops one reference; on the last one the slot is freed and its object is
    // returned (for the caller to delete or just let go of) with the rights
    // the slot held.
    std::shared_ptr<Kobject> drop(Cap cap, bool &last, uint32_t *rights = nullptr);

    std::shared_ptr<Kobject> lookup(Cap cap, uint32_t *rights = nullptr) const;
    template <class T>
    std::shared_ptr<T> lookup_as(Cap cap, uint32_t *rights = nullptr) const
    {
        auto obj = lookup(cap, rights);
        if (!obj || obj->kind() != T::object_kind)
            return nullptr;
        return std::static_pointer_cast<T>(obj);
    }

    // Puts obj into the slot (replacing what it held); false for a capability
    // that names no slot of the table.
    bool install(Cap cap, std::shared_ptr<Kobject> obj, uint32_t rights);
    // Empties the slot and returns what it held; the slot stays allocated.
    std::shared_ptr<Kobject> remove(Cap cap);
    // A fresh slot holding obj, or the invalid capability.
    Cap install_new(std::shared_ptr<Kobject> obj, uint32_t rights);

private:
    struct Slot {
        std::shared_ptr<Kobject> obj;
        uint32_t rights = 0;
        uint32_t refs = 0;  // 0: not handed out by the allocator
    };
    bool in_range(Cap cap) const { return cap.is_valid() && cap.slot() < slot_count; }

    mutable std::mutex lock_;
    std::vector<Slot> slots_ = std::vector<Slot>(slot_count);
    uint32_t next_ = 0;
};

}  // namespace plat::detail
