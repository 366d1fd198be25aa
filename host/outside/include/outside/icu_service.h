// "icu": binds interrupt numbers to interrupt objects, which the device then
// raises.
//
//   {0, number, interrupt object as one item} -> label 0
// A later bind of the same number replaces the earlier one.
#pragma once

#include <map>
#include <mutex>

#include "platform/server.h"

namespace outside {

class Icu_service final : public plat::Server_object {
public:
    static constexpr uint32_t max_irq = 1023;

    ~Icu_service() override;
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    // Raises the interrupt bound to number; false when none is.
    bool raise(uint32_t number);

private:
    mutable std::mutex lock_;
    std::map<uint32_t, plat::Cap> irqs_;
};

}  // namespace outside
