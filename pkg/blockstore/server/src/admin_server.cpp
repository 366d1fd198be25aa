/*
 * Answers the open and close requests of partition gates by moving a partition node between two
 * states: pipe_id equal to no_pipe, or the number of its live pipe. Opening creates the pipe
 * first, then readies the RPMB device if the level needs it, then the buffer, and hands out the
 * gate last; a failure on the way takes the pipe down again. Closing lets go of the handles, the
 * buffer and the pipe in that order. Requests are handled under the lock of the shared Storage.
 */
#include "admin_server.h"

#include <mutex>

#include "platform/error_codes.h"
#include "rpmb_setup.h"
#include "storage.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

constexpr int busy = -16;

// Bytes of failure replies.
constexpr uint8_t byte_failed = 0xFF;
constexpr uint8_t byte_busy = 16;
constexpr uint8_t byte_no_device = 0xDA;
constexpr uint8_t byte_no_buffer = 1;

// Puts the one-byte reply and passes the result through, so a caller can fail in one statement: an
// unknown label on open gives byte 0xFF and result -2.
int refuse(plat::Msg_stream &ios, uint8_t byte, int result)
{
    ios.put_u8(byte);
    return result;
}

// A level other than these two gives 0, which open takes to mean that the partition gets a pipe
// but no buffer.
uint32_t buffer_size(uint8_t partition_level)
{
    switch (partition_level) {
    case level::rpmb:
        return rpmb_buffer_size;
    case level::vfs:
        return vfs_buffer_size;
    default:
        return 0;
    }
}

}  // namespace

int admin_server::dispatch(uintptr_t obj, plat::Msg_stream &ios)
{
    // Held for the whole request, so the busy test in open and the later setting of pipe_id cannot
    // interleave with another request here.
    std::lock_guard g(storage_.lock);
    const uint32_t op = ios.get_u32();
    log_msg(2, VK_LOG_DEBUG, "dispatch obj %p, opcode = %#x.\n", reinterpret_cast<void *>(obj), op);
    switch (op) {
    case admin_op::open:
        return open(obj, ios);
    case admin_op::close:
        return close(obj, ios);
    default:
        log_err("sst default operate.");
        return plat::err::unsupported;
    }
}

int admin_server::open(uintptr_t obj, plat::Msg_stream &ios)
{
    Storage &s = storage_;
    partition_node *node = s.nodes.by_admin_label(obj);
    if (node == nullptr) {
        log_err("open device failed.");
        return refuse(ios, byte_failed, -2);
    }
    const partition_entry &e = *node->entry;
    log_msg(2, VK_LOG_DEBUG,
            "start to open dev,curr cap type %#x,pipeid %x,partition_name %s,sst level %x.\n", node->kind,
            node->pipe_id, e.name, e.level);
    if (node->pipe_id != no_pipe) {
        log_err("device busy, pipeid %#x.", node->pipe_id);
        return refuse(ios, byte_busy, busy);
    }
    // The pipe number is the partition's table index; an index of pipe_count or more has no server
    // and fails the open. Note that pipe_create reports failure as 0.
    const uint32_t pipe = e.index;
    sst_server *server = pipe < pipe_count ? &s.sst_servers[pipe] : nullptr;
    if (server == nullptr || pipe_create(s.pipes, pipe, *server) == 0) {
        log_err("create pipe failed,errno %#x.", 0u);
        return refuse(ios, byte_failed, plat::err::unsupported);
    }
    node->pipe_id = pipe;
    node->pipe_label = server->label();
    // Needed by each failure after this point: a pipe_id left set would make later opens answer
    // busy.
    auto undo = [&] {
        pipe_delete(s.pipes, pipe, *server);
        node->pipe_id = no_pipe;
    };

    if (e.level == level::rpmb) {
        const int r = init_rpmb_device(s.rpmb);
        if (r == partition_not_ready) {
            undo();
            return refuse(ios, byte_not_ready, partition_not_ready);
        }
        // Only negative results refuse the open; a positive one lets it go on.
        if (r < 0) {
            undo();
            log_err("open device failed.");
            return refuse(ios, byte_no_device, plat::err::unsupported);
        }
    }
    if (const uint32_t size = buffer_size(e.level); size != 0) {
        node->buffer = create_dataspace(s.pipes, pipe, size);
        if (node->buffer == nullptr) {
            log_err("create dataspace fail,errno %#x.", 1u);
            undo();
            log_err("open device failed.");
            return refuse(ios, byte_no_buffer, -1);
        }
    }
    log_msg(2, VK_LOG_DEBUG, "curr_cap name ds va %#x,size %#x.\n",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(node->buffer)),
            e.level == level::rpmb ? 1024u : buffer_size(e.level));
    log_msg(2, VK_LOG_DEBUG, "pipeid %#x.\n", pipe);
    ios.put_u32(0);
    ios.put_cap(s.pipes.gates[pipe], plat::rights::all);
    return 0;
}

// Takes no lock itself. A node without a pipe is already closed and gives 0, so closing twice
// succeeds.
int close_partition(Storage &s, partition_node &node)
{
    if (node.pipe_id == no_pipe)
        return 0;
    node.handles.close_all();
    int result = 0;
    if (node.buffer != nullptr) {
        // A failure here is remembered, not returned at once, so that the pipe is still deleted.
        if (destroy_dataspace(s.pipes, node.pipe_id, node.buffer) != 0)
            result = plat::err::unsupported;
        node.buffer = nullptr;
    }
    // Here 0 means failure. pipe_id then stays set, so the partition remains busy and a later
    // close tries the deletion again.
    if (pipe_delete(s.pipes, node.pipe_id, s.sst_servers[node.pipe_id]) == 0) {
        log_err("delete pipe failed,errno %#x.", 0u);
        return plat::err::unsupported;
    }
    node.pipe_id = no_pipe;
    return result;
}

int admin_server::close(uintptr_t obj, plat::Msg_stream &ios)
{
    Storage &s = storage_;
    partition_node *node = s.nodes.by_admin_label(obj);
    if (node == nullptr) {
        log_err("close device find sst obj failed.");
        return refuse(ios, byte_failed, plat::err::unsupported);
    }
    const partition_entry &e = *node->entry;
    log_msg(2, VK_LOG_DEBUG,
            "start to close dev, curr cap name,type %#x,pipeid %#x,partition name %s,sst level %x.\n",
            node->kind, node->pipe_id, e.name, e.level);
    if (const int r = close_partition(s, *node); r != 0)
        return refuse(ios, byte_failed, r);
    ios.put_u32(0);
    return 0;
}

}  // namespace blockstore
