// The bootstrap record: a task's start environment as one datagram, written
// by the starting task, read by the new one.
#pragma once

#include "platform/task.h"
#include "start_env.h"

namespace plat::detail {

// Sends env (capabilities from the caller's table) on sock. 0 or -errno.
int bootstrap_send(int sock, const Start_env &env);

// Reads the record from sock into out, installing its capabilities in this
// task's table. false for a missing or malformed record.
bool bootstrap_receive(int sock, Start_env_data &out);

}  // namespace plat::detail
