// The directory command set: one file-system command in a directory
// partition's buffer, run inside the partition's directory with the
// client's own descriptors and directory handles (handle_table.h).
#pragma once

#include <cstdint>

namespace blockstore {

struct partition_node;

// Runs the command record at the start of the node's buffer and writes its
// result and error number back there: 0 when a command ran (whether it
// succeeded or not), -2 for a letter that is not a command (the record is
// left as it is).
int do_vfs_work(partition_node &node);

// Makes sure the partition's directory exists: 0, or the failing mkdir's
// result.
int vfs_create_ta_root_dir(const char *partition);

}  // namespace blockstore
