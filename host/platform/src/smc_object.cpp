/*
 * Forwards a call's registers to the kernel after checking the label and the function id, and
 * copies the results back over the same registers.
 */
#include "smc_object.h"

#include <algorithm>

#include "platform/error_codes.h"
#include "platform/kernel.h"

namespace plat::detail {

namespace {}

Msgtag Smc_object::invoke(Msgtag tag, uint32_t *mr, const Rcv_window *, unsigned &err)
{
    if (tag.label() != call_label)
        return Msgtag(plat::err::wrong_protocol, 0);
    if (!allowed_.empty() &&
        std::find(allowed_.begin(), allowed_.end(), mr[function_register]) == allowed_.end())
        return Msgtag(plat::err::perm, 0);
    // MR3 and MR4 count even though the call form announces three words.
    Kernel_services::Smc_in in;
    std::copy_n(mr, in.size(), in.begin());
    Kernel_services::Smc_out out{};
    Kernel_reply r = kernel().smc(in, out);
    // The two failures differ: an IPC error goes through err, a nonzero label is returned as the
    // tag. Both leave mr unchanged.
    if (r.ipc_error)
        return ipc_fail(r.ipc_error, err);
    if (r.label != 0)
        return Msgtag(r.label, 0);
    std::copy(out.begin(), out.end(), mr);
    return Msgtag(0, static_cast<unsigned>(out.size()));
}

}  // namespace plat::detail
