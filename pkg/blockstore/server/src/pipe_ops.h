// The pipe operations of this server: the buffer hand-over and RPMB block
// writes and reads through the buffer. Each answers in ios and returns the
// IPC result.
#pragma once

#include "pipe_codec.h"

namespace blockstore {

struct Storage;
struct partition_node;

namespace pipe_op {
inline constexpr uint8_t map_buffer = 2;
inline constexpr uint8_t rpmb_write = 6;
inline constexpr uint8_t rpmb_read = 7;
}  // namespace pipe_op

// Request kind 1 asks for the buffer's dataspace.
inline constexpr uint8_t kind_buffer = 1;

// node is the pipe's partition, null when none has the pipe.
int pipe_map_buffer(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);

// Operands: u32 block (relative to the partition), u32 size (1 to 4096), u32
// crypto type (the partition's own). The partition's level must be RPMB and
// the request must say so; a write needs the partition's write right, a read
// its read right; the blocks must lie inside the partition. A write is
// reported done only when the device confirmed it; a read gives the
// decrypted data at the start of the buffer.
int pipe_rpmb_write(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
int pipe_rpmb_read(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);

}  // namespace blockstore
