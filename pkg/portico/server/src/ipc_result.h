// How the gate reads the outcome of an IPC.
#pragma once

#include "platform/ipc.h"

namespace portico {

// The err value of error lines: -2000 minus the IPC error code for a failed
// IPC, else the reply label.
inline long ipc_result(plat::Msgtag tag)
{
    return tag.has_error() ? plat::ipc_failure(plat::ipc_error(tag)) : tag.label();
}

// An error flag or a non-zero reply label.
inline bool ipc_failed(plat::Msgtag tag)
{
    return tag.has_error() || tag.label() != 0;
}

}  // namespace portico
