/*
 * Records binds from the server's thread and triggers them from the test's, with one lock over the
 * map; binding a number again replaces its earlier object.
 */
#include "fake_icu.h"

#include "platform/irq.h"

namespace gate_test {

int Fake_icu::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    const uint32_t op = ios.get_u32();
    const uint32_t number = ios.get_u32();
    if (op != 0 || ios.items() != 1 || refuse_)
        return -22;
    std::lock_guard g(lock_);
    bound_[number] = ios.item_cap(0);
    return 0;
}

bool Fake_icu::raise(uint32_t number)
{
    std::lock_guard g(lock_);
    auto it = bound_.find(number);
    return it != bound_.end() && plat::irq_trigger(it->second) == 0;
}

}  // namespace gate_test
