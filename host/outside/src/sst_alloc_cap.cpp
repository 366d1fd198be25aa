/*
 * Asks the storage server to make gates for one uuid, which must be 16 readable bytes, and
 * receives them into the caller's slots: one for storage, and a second that is required only when
 * rpmb_size is not 0. The result is 0 only if the expected capabilities arrived in the expected
 * slots.
 */
#include <cstring>

#include "blockstore/pipe_protocol.h"
#include "lib_zel_sst/sst.h"
#include "platform/env.h"
#include "platform/msg_stream.h"
#include "platform/utcb.h"

namespace {
constexpr int not_there = -2;
}

int alloc_sst_cap(const void *uuid, uint32_t rpmb_size, plat::Cap sst_slot, plat::Cap rpmb_slot)
{
    const plat::Cap service = plat::env().get_cap("sst_dyn_creat");
    if (uuid == nullptr || !service.is_valid())
        return not_there;
    uint32_t words[4];
    std::memcpy(words, uuid, sizeof words);
    plat::Msg_stream ios;
    ios.put_u32(blockstore::dyn_op::make);
    for (uint32_t w : words)
        ios.put_u32(w);
    ios.put_u32(rpmb_size);
    plat::Utcb &u = plat::utcb();
    // The receive windows must be in place before the call, and their order decides which item
    // lands where.
    u.br = {};
    u.br[0] = plat::Rcv_window::for_cap(sst_slot);
    u.br[1] = plat::Rcv_window::for_cap(rpmb_slot);
    // Bounded: a storage server that never answers must not hold up the
    // loader's launch for good.
    constexpr auto bound = plat::Timeout::ms(10000);
    const plat::Msgtag t = ios.call(service, 0, {bound, bound});
    if (t.has_error())
        return plat::ipc_result(t);
    // A positive label is no error code here, so it becomes not_there.
    if (t.label() != 0)
        return t.label() < 0 ? t.label() : not_there;
    const bool gates = ios.item_cap(0) == sst_slot && (rpmb_size == 0 || ios.item_cap(1) == rpmb_slot);
    return gates ? 0 : not_there;
}
