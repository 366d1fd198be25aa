// Operations on the task's own task capability. They carry data, not
// addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cap.h"

namespace plat {

// Masked-log field transform: writes a same-length transform of in[0, len)
// to out. 0, or a negative value when the kernel refused or was unreachable
// or len is above 240 (out is then left as it was). Like the kernel's call,
// it overwrites the calling thread's message registers.
int task_log_transform(const void *in, size_t len, void *out);

// Hands the log key to the kernel. 0 or negative.
int task_set_log_key(const void *key, size_t len);

// Whether cap names a slot of this task that holds an object.
bool task_cap_valid(Cap cap);

// The kernel's operation that lowers the reference count of the object cap
// names by diff, so that the object lives only as long as its other holders
// (a task handing an object over keeps no count of its own). The host's
// objects live exactly as long as some task holds them, so no count is kept:
// 0, or -22 when cap names no object.
int kobject_dec_refcnt(Cap cap, unsigned diff);

// Data-cache operations over a range of this task's addresses.
namespace cache_ops {
inline constexpr unsigned clean_invalidate = 1;
inline constexpr unsigned invalidate = 2;
}  // namespace cache_ops

// Applies a data-cache operation to [start, end). The host's memory is
// coherent, so there is nothing to do. 0, or -22 for an unknown operation or
// a range that ends before it starts.
int cache_op(unsigned op, uintptr_t start, uintptr_t end);

}  // namespace plat
