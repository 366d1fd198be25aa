// The secure-monitor call object: forwards the call form to the kernel, when
// its function id is one the object may call.
#pragma once

#include <cstdint>
#include <vector>

#include "kobject.h"

namespace plat::detail {

class Smc_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::smc;
    static constexpr int call_label = -11;
    static constexpr unsigned function_register = 2;
    // Calls only the function ids in allowed; empty: any.
    explicit Smc_object(std::vector<uint32_t> allowed = {}) : allowed_(std::move(allowed)) {}
    Kind kind() const override { return object_kind; }
    Msgtag invoke(Msgtag tag, uint32_t *mr, const Rcv_window *, unsigned &err) override;

private:
    std::vector<uint32_t> allowed_;
};

}  // namespace plat::detail
