// Sending a message to a capability: gates and threads over their sockets,
// other objects answer in this task.
#pragma once

#include <memory>

#include "kobject.h"
#include "platform/ipc.h"

namespace plat::detail {

// One IPC from mr/br (the caller's registers and windows). one_way: a send
// that ends when the receiver has taken the message.
Msgtag ipc_to_object(const std::shared_ptr<Kobject> &dest, Msgtag tag, uint32_t *mr, const Rcv_window *br,
                     Timeouts t, bool one_way, unsigned &err);
Msgtag ipc_to(Cap dest, Msgtag tag, uint32_t *mr, const Rcv_window *br, Timeouts t, bool one_way,
              unsigned &err);

}  // namespace plat::detail
