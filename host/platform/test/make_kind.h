// One object of a kind (a factory_makes bit) through a factory, released
// again: the tests' and the test peer's probe of what a factory may make.
#pragma once

#include "platform/cap_alloc.h"
#include "platform/factory.h"
#include "platform/ipc.h"

namespace plat_test {

inline int make_kind(plat::Cap factory, uint32_t kind_bit)
{
    using namespace plat;
    Cap obj = cap_alloc();
    Msgtag t = kind_bit == factory_makes::gate      ? factory_create_gate(factory, obj)
               : kind_bit == factory_makes::irq     ? factory_create_irq(factory, obj)
               : kind_bit == factory_makes::smc     ? factory_create_smc(factory, obj)
               : kind_bit == factory_makes::task    ? factory_create_task(factory, obj)
               : kind_bit == factory_makes::thread  ? factory_create_thread(factory, obj)
               : kind_bit == factory_makes::factory ? factory_create_factory(factory, obj, {})
                                                    : Msgtag(-22, 0);
    cap_release(obj);
    return ipc_result(t);
}

}  // namespace plat_test
