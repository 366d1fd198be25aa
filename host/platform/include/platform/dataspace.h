// Dataspaces and the memory allocator.
#pragma once

#include <cstdint>

#include "platform/cap.h"

namespace plat {

// A new zero-filled dataspace of exactly size bytes from this task's memory
// allocator (its start record's), into an allocated slot. Its memory can
// never shrink, so no holder's mapping can fault. 0, or -22 for a bad slot,
// -12 when memory ran out or the allocator's quota would be passed.
int mem_alloc(uint64_t size, Cap ds_slot);

// As mem_alloc, from the memory allocator in `allocator` (-22 when it holds
// none).
int mem_alloc_from(Cap allocator, uint64_t size, Cap ds_slot);

// A memory allocator into slot whose dataspaces together hold at most quota
// bytes at a time, each counted in whole pages, and count against the quota
// of `allocator` too. A dataspace's memory counts again once its last
// capability in this task is gone. Handed to a new task as its start
// record's allocator, it becomes that task's own with what is left of the
// quota. 0 or -22.
int mem_alloc_create_limited(Cap allocator, Cap slot, uint64_t quota);

// A dataspace over bytes [offset, offset + size) of an open file, into an
// allocated slot; the descriptor is duplicated. A memfd is shared as it is
// and gets sealed against shrinking (it must allow sealing); the bytes of a
// regular file are copied into a read-only dataspace. writable takes effect
// only for a descriptor opened read-write. 0, -22 (range, kind of file,
// slot), -12.
int ds_from_fd(Cap ds_slot, int fd, uint64_t offset, uint64_t size, bool writable);

// Deletes the dataspace in the slot (the slot stays allocated). Holders that
// have it attached keep their mapping. 0 or -22.
int mem_free(Cap ds);

// Exact size in bytes; 0 when the slot holds no dataspace.
uint64_t ds_size(Cap ds);

// Whether this task may write the dataspace.
bool ds_writable(Cap ds);

// Copies size bytes from src at src_off to dst at dst_off. 0, -22 for ranges
// outside either dataspace, -13 when dst is read-only.
int ds_copy(Cap dst, uint64_t dst_off, Cap src, uint64_t src_off, uint64_t size);

}  // namespace plat
