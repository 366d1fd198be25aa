// A factory: the kinds of kernel object it may make, and the function ids its
// secure-monitor call objects may call.
#pragma once

#include <memory>

#include "kobject.h"
#include "platform/cap.h"
#include "platform/factory.h"

namespace plat::detail {

class Factory_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::factory;
    explicit Factory_object(Factory_limits limits = {}) : limits_(std::move(limits)) {}
    Kind kind() const override { return object_kind; }
    const Factory_limits &limits() const { return limits_; }
    bool makes(uint32_t kind_bit) const { return (limits_.makes & kind_bit) != 0; }
    // The limits of a factory made by this one that asks for `wanted`: never
    // more than this one's.
    Factory_limits narrowed(const Factory_limits &wanted) const;

private:
    Factory_limits limits_;
};

// The factory in `factory` when it may make kind_bit into slot; otherwise
// null with the answer in refusal (an IPC error for a missing factory or a
// bad slot, err::perm for a kind it may not make).
std::shared_ptr<Factory_object> factory_for(Cap factory, Cap slot, uint32_t kind_bit, Msgtag &refusal);

}  // namespace plat::detail
