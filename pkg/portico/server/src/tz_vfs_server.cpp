/*
 * Serves the recorded file-service memory and passes the doorbell to the normal world, returning
 * the error if that fails.
 */
#include "tz_vfs_server.h"

#include "gate_errors.h"

namespace portico {
namespace {

enum Opcode : uint32_t { op_window = 1, op_doorbell = 2 };
constexpr int not_yet = 19;

}  // namespace

int TZ_vfs_server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.tag().words() == 0)
        return unsupported;
    switch (ios.get_u32()) {
    case op_window:
        // Acquire pairs with the release store in store_file_service_memory, so once ready is
        // seen, the relaxed loads below see the address and size.
        if (st_.ready.load(std::memory_order_acquire) == 0)
            return not_yet;
        ios.put_u64(st_.value_a.load(std::memory_order_relaxed));
        // The narrowing loses nothing: a size above UINT32_MAX is refused at hand-over.
        ios.put_u32(static_cast<uint32_t>(st_.value_b.load(std::memory_order_relaxed)));
        ios.put_u32(0);
        return 0;
    case op_doorbell:
        if (const int r = ask_normal_world(st_, dispatcher_(), nq::sub_doorbell, 0); r != 0)
            return r;
        ios.put_u32(0);
        return 0;
    default:
        return unsupported;
    }
}

}  // namespace portico
