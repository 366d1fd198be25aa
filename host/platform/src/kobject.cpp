/*
 * Pairs an error code with an error-flagged tag, and makes refusal the default answer to invoke.
 */
#include "kobject.h"

#include "platform/ipc.h"

namespace plat::detail {

Msgtag ipc_fail(unsigned code, unsigned &err)
{
    err = code;
    return Msgtag::error();
}

Msgtag Kobject::invoke(Msgtag, uint32_t *, const Rcv_window *, unsigned &err)
{
    return ipc_fail(ipc_err::not_existent, err);
}

}  // namespace plat::detail
