// Per-thread IPC state: the UTCB, the caller waiting for this thread's
// reply and its process, the thread's capability and receive point.
#pragma once

#include <memory>

#include "platform/utcb.h"
#include "receive_point.h"
#include "unique_fd.h"

namespace plat::detail {

struct Thread_state {
    Utcb utcb;
    Unique_fd pending_reply;
    int sender_pid = -1;  // of the message received last
    Cap cap;              // for threads other than the main thread
    std::shared_ptr<Receive_point> rp;
    ~Thread_state();
};

Thread_state &thread_state();

}  // namespace plat::detail
