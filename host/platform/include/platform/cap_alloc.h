// The task's capability slot allocator (thread-safe).
#pragma once

#include "platform/cap.h"

namespace plat {

// A free, empty slot with one reference, or the invalid capability when the
// table is full.
Cap cap_alloc();

// Adds one reference to an allocated slot.
void cap_take(Cap cap);

// A fresh slot naming the object in cap with those of its rights that
// `rights` asks for (the invalid capability when cap holds nothing or the
// table is full). Deleting the object through either slot revokes it for
// both; freeing one slot leaves the other.
Cap cap_copy(Cap cap, uint32_t rights);

// Drops one reference; the last one returns the slot to the allocator and drops
// this task's hold on the object in it, without deleting the object.
// The invalid capability and slots that are not allocated are ignored.
void cap_free(Cap cap);

// Drops one reference; the last one deletes the object in the slot (a gate
// this task serves is revoked for every holder, a task is killed) when the
// slot holds the delete right, and returns the slot to the allocator. Without
// the delete right it is cap_free. Ignores what cap_free ignores.
void cap_release(Cap cap);

}  // namespace plat
