// The per-TA partition service "sst_dyn_creat", served on a thread of its
// own. Only the loader holds its gate. Every request holds the program-wide
// lock from its start to its reply.
//
//   0x100 {uuid (4 words), rpmb size} -> label 0, the directory partition's
//         gate and, for a size not 0, the RPMB partition's gate; or a
//         negative label and no gate
//   0x101 {uuid}                      -> 0: the TA's partitions destroyed
// The gates are sent without the delete right: the partitions are the
// server's.
#pragma once

#include "platform/server.h"

namespace blockstore {

struct Storage;

class SST_Create_Partition_Server final : public plat::Server_object {
public:
    explicit SST_Create_Partition_Server(Storage &storage) : storage_(storage) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    Storage &storage_;
};

// Starts the service's thread; a failure is logged and start-up goes on.
void start_sst_dynamic_create_partition(Storage &s);

}  // namespace blockstore
