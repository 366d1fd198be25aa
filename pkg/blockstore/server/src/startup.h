// The storage server's start-up: partition table, a gate per partition,
// the monitor's root-of-trust data and RPMB mode, and the report that it
// serves.
#pragma once

#include "platform/server.h"
#include "storage.h"

namespace blockstore {

// Runs the start-up steps with registry as the serving thread's. 0 when the
// server is ready to serve, else the code the program ends with: -2 no
// usable partition table or a partition without its gate, -1 no monitor
// call object, -13 no root-of-trust data, or the failing RPMB-mode query's
// or report's result.
int start_storage_server(Storage &s, plat::Registry &registry);

}  // namespace blockstore
