// The pipe operations. Each checks the partition's own level (the level
// byte of the request must agree with it), answers in ios and returns the
// IPC result. node is the pipe's partition, null when none has the pipe.
#pragma once

#include "blockstore/pipe_protocol.h"
#include "pipe_codec.h"

namespace blockstore {

struct Storage;
struct partition_node;

using Pipe_op = int (*)(Storage &, partition_node *, const Pipe_request &, plat::Msg_stream &);

// 1: the partition's level, size, access, block count and largest write.
int pipe_info(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
// 2: with kind 1, the buffer's dataspace.
int pipe_map_buffer(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);

// 6 and 7: u32 block (relative to the partition), u32 size (1 to 4096), u32
// crypto type (the partition's own). A write needs the partition's write
// right, a read its read right; the blocks must lie inside the partition. A
// write is reported done only when the device confirmed it; a read gives the
// decrypted data at the start of the buffer (blocks never written read as
// zero).
int pipe_rpmb_write(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
int pipe_rpmb_read(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);

// 32: the directory's path. 33: u8 wanted size (at most 64) -> the key
// derived from the partition's name.
int pipe_root_path(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
int pipe_derive_key(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
// 36: the RPMB mode's low byte (status -2). 39: the RPMB key status.
int pipe_rpmb_mode(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
int pipe_key_status(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
// 37: u8 n (at most 48) -> the first n bytes of the root of trust. 40: u8 96
// -> the keymaster data. Only the keymaster's directories get them.
int pipe_root_of_trust(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
int pipe_km4_data(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
// 38: programs the RPMB key into a new device (rpmb_key_program.cpp).
int pipe_program_key(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);
// 64: the directory command in the buffer (vfs_commands.h).
int pipe_directory(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios);

// A reply with the status and no payload; the IPC result 0.
int answer(plat::Msg_stream &ios, uint8_t op, int status);

}  // namespace blockstore
