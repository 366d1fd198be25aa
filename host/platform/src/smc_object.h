// The secure-monitor call object: forwards the call form to the kernel.
#pragma once

#include "kobject.h"

namespace plat::detail {

class Smc_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::smc;
    static constexpr int call_label = -11;
    Kind kind() const override { return object_kind; }
    Msgtag invoke(Msgtag tag, uint32_t *mr, const Rcv_window *, unsigned &err) override;
};

}  // namespace plat::detail
