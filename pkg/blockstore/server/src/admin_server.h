// A partition's open/close gate. Open hands the client the partition's pipe
// (one at a time) and sets up its buffer; close revokes both.
//
//   opcode 0 open  -> u32 0, the pipe gate          result 0
//   opcode 2 close -> u32 0                          result 0
// A failure answers one byte and a result of its own (see the cpp).
#pragma once

#include <cstdint>

#include "platform/server.h"

namespace blockstore {

struct Storage;
struct partition_node;

// Closes the node's pipe if one is open: the client's descriptors and
// directory handles are closed, the buffer and the pipe gate revoked. 0, or
// -38 when the buffer or the gate could not be let go of.
int close_partition(Storage &s, partition_node &node);

class admin_server final : public plat::Server_object {
public:
    explicit admin_server(Storage &storage) : storage_(storage) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    int open(uintptr_t obj, plat::Msg_stream &ios);
    int close(uintptr_t obj, plat::Msg_stream &ios);
    Storage &storage_;
};

}  // namespace blockstore
