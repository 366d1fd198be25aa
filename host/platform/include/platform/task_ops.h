// Operations on the task's own task capability. They carry data, not
// addresses, and leave the calling thread's message registers untouched.
#pragma once

#include <cstddef>

#include "platform/cap.h"

namespace plat {

// Masked-log field transform: writes a same-length transform of in[0, len)
// to out. 0, or a negative value when the kernel refused or was unreachable
// (out is then left as it was).
int task_log_transform(const void* in, size_t len, void* out);

// Hands the log key to the kernel. 0 or negative.
int task_set_log_key(const void* key, size_t len);

// Whether cap names a slot of this task that holds an object.
bool task_cap_valid(Cap cap);

}  // namespace plat
