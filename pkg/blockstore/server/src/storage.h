// The storage server's shared state: the partition table, the node list, the
// server objects and pipes, the RPMB device and what the monitor reported.
// One program-wide lock guards all of it; every request holds it from its
// start to its reply.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "admin_server.h"
#include "binding_area.h"
#include "monitor_queries.h"
#include "partition_node.h"
#include "partition_table.h"
#include "pipe_table.h"
#include "rpmb_state.h"
#include "sst_server.h"
#include "svr_slots.h"

namespace blockstore {

struct Storage {
    Storage();
    // Stops the per-TA partition thread; frees the pool.
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    std::mutex lock;
    partition_table table;
    Node_list nodes;
    std::vector<std::unique_ptr<partition_node>> configured;  // the nodes of the table's entries
    std::vector<std::unique_ptr<partition_node>> per_ta;      // the TAs' own partitions
    Binding_area binding;
    svr_slot_bitmap slots;
    Pipe_table pipes;
    Rpmb_state rpmb;
    Monitor_info monitor;
    key_state common_key;  // crypto type 2
    std::array<admin_server, svr_slot_count> admin_servers;
    std::array<sst_server, pipe_count> sst_servers;
    plat::Cap serving_thread;  // serves every partition gate and pipe
    std::thread dyn_thread;    // serves "sst_dyn_creat"
    std::atomic<bool> stopping{false};
};

}  // namespace blockstore
