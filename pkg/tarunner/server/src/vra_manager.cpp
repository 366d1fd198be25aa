#include "vra_manager.h"

#include "platform/runtime_error.h"

namespace VraMgmt {

namespace {
constexpr int unsupported = -38;
}

Vra_manager_server::Vra_manager_server() : gate_(thread_.registry().register_obj(this))
{
    if (!gate_.is_valid())
        throw plat::Runtime_error(-12, "");
}

int Vra_manager_server::dispatch(uintptr_t, plat::Msg_stream &)
{
    return unsupported;
}

}  // namespace VraMgmt

namespace VraLoader {

VraMgmt::Vra_manager_server &get_ta_manager()
{
    static auto *m = new VraMgmt::Vra_manager_server;  // serves as long as the program runs
    return *m;
}

}  // namespace VraLoader
