// Partition nodes: one per served partition, in one doubly linked list with
// a sentinel; new nodes go to the head. A node carries its partition's gate,
// its open pipe and buffer, and its data key.
#pragma once

#include <cstdint>
#include <memory>

#include "handle_table.h"
#include "partition_table.h"
#include "platform/cap.h"
#include "vkcrypto/modes.h"

namespace blockstore {

// A derived data key and its AES-CTR context; ready once derived.
struct key_state {
    static constexpr uint32_t key_room = 64;
    uint8_t ready = 0;
    uint8_t key[key_room] = {};
    uint32_t key_len = key_room;
    psAesCtrContext ctx{};
};

inline constexpr uint32_t no_pipe = 0x55AA;

namespace node_kind {
inline constexpr uint32_t configured = 1;
inline constexpr uint32_t per_ta = 2;
}  // namespace node_kind

struct partition_node {
    partition_node *next = nullptr;
    partition_node *prev = nullptr;
    partition_entry *entry = nullptr;
    std::unique_ptr<partition_entry> own_entry;  // a per-TA partition's entry
    uintptr_t admin_label = 0;                   // the partition's admin_server object
    uint32_t pipe_id = no_pipe;
    uintptr_t pipe_label = 0;   // the open pipe's sst_server object
    uint8_t *buffer = nullptr;  // where the pipe's buffer is attached
    uint8_t uuid[16] = {};
    uint32_t kind = node_kind::configured;
    plat::Cap gate;
    uint32_t slot = 0;
    key_state key;
    Handle_table handles;  // of the open pipe's client
};

class Node_list {
public:
    Node_list();
    Node_list(const Node_list &) = delete;
    Node_list &operator=(const Node_list &) = delete;

    void insert_head(partition_node *node);
    void unlink(partition_node *node);
    bool empty() const { return head_.next == &head_; }

    // The node whose admin or pipe label is label with its two low bits
    // cleared; null when none has it.
    partition_node *by_admin_label(uintptr_t label);
    partition_node *by_pipe_label(uintptr_t label);

    template <class Fn>
    void for_each(Fn fn)
    {
        for (partition_node *n = head_.next; n != &head_; n = n->next)
            fn(*n);
    }

private:
    partition_node head_;
};

}  // namespace blockstore
