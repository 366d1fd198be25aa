/*
 * Keeps partition nodes in a circular list and finds them by the label of an incoming request. The
 * sentinel links to itself when the list is empty, so inserting and unlinking need no null checks.
 * The list links nodes but neither allocates nor frees them.
 */
#include "partition_node.h"

namespace blockstore {
namespace {

constexpr uintptr_t object_of(uintptr_t label)
{
    // Label 0x1003 gives 0x1000; stored labels must therefore have both low bits clear to match.
    return label & ~uintptr_t{3};
}

}  // namespace

Node_list::Node_list()
{
    head_.next = head_.prev = &head_;
}

void Node_list::insert_head(partition_node *node)
{
    node->next = head_.next;
    node->prev = &head_;
    head_.next->prev = node;
    head_.next = node;
}

void Node_list::unlink(partition_node *node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // The node must be in a list: with its links now null, a second unlink would dereference null.
    node->next = node->prev = nullptr;
}

partition_node *Node_list::by_admin_label(uintptr_t label)
{
    for (partition_node *n = head_.next; n != &head_; n = n->next)
        if (n->admin_label == object_of(label))
            return n;
    return nullptr;
}

partition_node *Node_list::by_pipe_label(uintptr_t label)
{
    // A node without an open pipe is passed over whatever its pipe_label holds.
    for (partition_node *n = head_.next; n != &head_; n = n->next)
        if (n->pipe_id != no_pipe && n->pipe_label == object_of(label))
            return n;
    return nullptr;
}

}  // namespace blockstore
