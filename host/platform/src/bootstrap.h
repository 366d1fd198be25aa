// The bootstrap record: a task's start environment as one datagram, written
// by the starting task, read by the new one.
#pragma once

#include <memory>
#include <vector>

#include "kobject.h"
#include "platform/task.h"
#include "start_env.h"

namespace plat::detail {

// A capability mapped into a task before it starts: the object, at index,
// with the rights (and server flag) it is mapped with.
struct Mapped_cap {
    Cap index;
    std::shared_ptr<Kobject> obj;
    uint32_t rights;
};

// Sends env (capabilities from the caller's table) and the mapped
// capabilities on sock. A name of env.caps whose capability is invalid and
// whose index is valid names the capability mapped at that index. 0 or -errno.
int bootstrap_send(int sock, const Start_env &env, const std::vector<Mapped_cap> &mapped = {});

// Reads the record from sock into out, installing its capabilities in this
// task's table. false for a missing or malformed record.
bool bootstrap_receive(int sock, Start_env_data &out);

}  // namespace plat::detail
