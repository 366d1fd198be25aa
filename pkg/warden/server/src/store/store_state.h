// The secure store in the RPMB area: its partitions, its block cache, its
// control frames and the state machine that brings it up:
//   not opened -> opened (the block size was answered) -> partitions
//   registered -> ready (control block and frames loaded).
// Each init_store advances it as far as it can. A commit that fails makes the
// store unready and forgets every cached block, so that the next init_store
// reads again what RPMB holds instead of trusting what memory says.
#pragma once

#include <memory>

#include "core/block_cache.h"
#include "core/partitions.h"
#include "store/frame_manager.h"

class Store_state {
public:
    // The ready flag; logs "Secure store is not ready!" when it is 0.
    bool ready();
    // 0 once ready; -1 while a step fails.
    int init_store();

    // 0 opened with 256-byte blocks; -1 not ready or no device; 5 another block size.
    int open_sst();
    // 0 registered (once); -1 no block count; -2 fewer blocks than the store needs.
    int add_virtual_parts();
    // 0 with the control block and its frames loaded; -1 otherwise.
    int load_binding_info();

    // The frames, or null until the control block is loaded.
    Frame_manager *frames() { return frames_.get(); }
    // Commits the frames' change; a failure makes the store unready. 0 or -1.
    int commit();
    // Forgets the frames and every cached block: the store is unready until
    // init_store reads RPMB again.
    void invalidate();

    const Partition_table &partitions() const { return partitions_; }
    Block_cache &cache() { return cache_; }
    const Store_partition *info_area() const { return info_; }
    const Store_partition *ctrl_area() const { return ctrl_; }

private:
    bool ready_ = false;
    bool opened_ = false;
    bool registered_ = false;
    const Store_partition *info_ = nullptr;
    const Store_partition *ctrl_ = nullptr;
    Partition_table partitions_;
    Block_cache cache_;
    std::unique_ptr<Frame_manager> frames_;
};

// The program's store, made on first use.
Store_state *get_store_state();
