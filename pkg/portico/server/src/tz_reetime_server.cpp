/*
 * Asks the normal world for the time, then answers from the two values held in the shared service
 * state.
 */
#include "tz_reetime_server.h"

namespace portico {

int TZ_reetime_server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    // Signed so that the widening below keeps the sign: 0xffffffff is passed on as
    // 0xffffffffffffffff.
    const auto mode = static_cast<int32_t>(ios.get_u32());
    if (const int r =
            ask_normal_world(st_, dispatcher_(), nq::sub_ree_time, static_cast<uint64_t>(int64_t{mode}));
        r != 0)
        return r;
    ios.put_u32(static_cast<uint32_t>(st_.value_a.load(std::memory_order_relaxed)));
    ios.put_u32(static_cast<uint32_t>(st_.value_b.load(std::memory_order_relaxed)));
    return 0;
}

}  // namespace portico
