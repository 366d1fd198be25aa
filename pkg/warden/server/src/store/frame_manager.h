// The frames of the control area: fixed-size records in cached blocks,
// allocated in the control block's bitmaps, and the order in which a change
// of them reaches RPMB.
//
// A change follows one pattern: find or allocate frames (new frames wait on
// the pending list), change bytes (rewritten() for frames that were already
// stored), commit_pending() or purge_pending(), then commit(). commit() writes
// in an order that leaves every state a power cut can stop at readable:
//   1. the blocks of new frames and new bind data runs (nothing refers to them yet);
//   2. the control block with the new bits set (freed bits still set);
//   3. the blocks of stored frames that changed: a counter raise, or a new
//      reference to a frame made in steps 1-2, is this one block write;
//   4. the control block with the freed bits cleared (nothing refers to them
//      any more after step 3);
//   5. the freed frames and runs zeroed.
// A cut after step 2 or 4 can leave allocated frames that nothing refers to;
// a cut after step 4 can leave stale bytes in free frames. Both are harmless:
// free frames are zeroed when allocated and never read, and an unreferenced
// frame holds no record a lookup could find (a new TA record becomes visible
// only with its bit, together with its name).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/block_cache.h"
#include "store/control_layout.h"
#include "store/data_run.h"
#include "tee_uuid.h"

class Partition_table;

struct Store_frame {
    uint32_t index;
    Store_block *block;
    uint8_t *bytes;  // null when the block could not be read
    uint32_t slot;
    uint32_t length;
    Frame_type type;
    bool stored;  // on RPMB: loaded at start or committed since
};

class Frame_manager {
public:
    Frame_manager(Block_cache &cache, Store_block &control);
    ~Frame_manager();
    Frame_manager(const Frame_manager &) = delete;
    Frame_manager &operator=(const Frame_manager &) = delete;

    // Binds the types to the control block and loads a frame for every set
    // bit below each type's maximum. 0, or -1 when a type's partition is
    // unknown or a block holding a used frame cannot be read.
    int config_frame_map(const Partition_table &partitions);

    // A new zero-filled frame of the type (lowest clear bit below the
    // maximum) on the pending list, or null.
    Store_frame *search_free_idx(Frame_type type);

    // Name entries. find_name_entry_idx: the index of the loaded entry with
    // that text and kind, or with create a new one; no_index otherwise.
    uint16_t find_name_entry_idx(const char *text, uint32_t length, uint8_t kind, bool create);
    Store_frame *find_name_entry(uint16_t index);
    // 1 when the entry is taken out to be freed (or not loaded), 0 while a TA
    // info entry still names it.
    int remove_name_entry(uint16_t index);

    // TA info entries.
    Store_frame *find_ta_info_entry(const Tee_uuid &uuid, bool create);
    int release_ta_info_entry(Store_frame *frame);

    // Bind info entries.
    Store_frame *new_bind_info_entry(uint8_t kind, uint32_t length);
    Store_frame *find_bind_info_entry(uint16_t index);
    int remove_bind_info_entry(Store_frame *frame);

    // Bind data runs (type 3 only). With create a new run (zero-filled, not
    // read) that the next commit writes; without, a run over the given blocks.
    std::unique_ptr<Data_run> find_data_entry(Frame_type type, uint32_t first_block, uint32_t block_count,
                                              bool create);
    // Frees the run's entry at the next commit (its buffer zeroed). The run
    // must live until then. 0 or -1.
    int remove_data_entry(Frame_type type, Data_run &run);
    // Whether data entry index is allocated.
    bool data_entry_in_use(uint32_t index);
    uint32_t first_block(Frame_type type) const { return first_block_[type]; }

    // A stored frame's bytes changed.
    void rewritten(Store_frame *frame);
    // New frames join their type's list.
    void commit_pending();
    // New frames are undone; frames taken out are freed at the next commit.
    void purge_pending();
    // Writes the change (order above). 0, or -1 after the first failed write
    // (the cached state then no longer says what RPMB holds).
    int commit();

    size_t loaded(Frame_type type) const;

private:
    struct Type_state {
        uint32_t bitmap_off = 0;
        uint32_t count_off = 0;
        uint32_t max = 0;
        mutable std::mutex bitmap_lock;
        mutable std::mutex list_lock;
        std::list<std::unique_ptr<Store_frame>> frames;
    };

    bool bit(Frame_type type, uint32_t index);
    bool set_bit(Frame_type type, uint32_t index, bool value);
    int allocate_bit(Frame_type type, const char *function);
    Store_frame *set_frame(Frame_type type, uint32_t index);
    Store_frame *find_loaded(Frame_type type, uint16_t index);
    bool named_by_ta_info(uint16_t name_index);
    bool bound_by_ta_info(uint16_t bind_index);
    void take_out(Store_frame *frame);
    void undo(std::unique_ptr<Store_frame> frame);
    int write_block(Store_block *block);
    void forget_change();

    Block_cache &cache_;
    Store_block &control_;
    uint32_t first_block_[frame_type_count] = {};
    Type_state types_[frame_type_count];

    std::mutex pending_lock_;
    std::vector<std::unique_ptr<Store_frame>> pending_;  // new, or taken out of their lists
    std::vector<std::unique_ptr<Store_frame>> freeing_;  // freed at the next commit
    struct By_number {
        bool operator()(const Store_block *a, const Store_block *b) const { return a->number < b->number; }
    };
    std::set<Store_block *, By_number> new_blocks_;
    std::set<Store_block *, By_number> rewritten_blocks_;
    std::vector<Data_run *> new_runs_;
    std::vector<Data_run *> freed_runs_;
    bool bits_set_ = false;
};
