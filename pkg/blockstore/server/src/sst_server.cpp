/*
 * Routes a pipe message to its handler. dispatch takes the storage lock, reads the request, finds
 * the partition node by the pipe's label and runs the table entry whose code matches. The handler
 * writes its answer to the same stream, and its return value becomes the dispatch result.
 */
#include "sst_server.h"

#include <mutex>

#include "pipe_ops.h"
#include "platform/error_codes.h"
#include "storage.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

struct Op_entry {
    uint8_t op;
    Pipe_op run;
};

// An operation is reachable only through an entry here; other codes end as unsupported.
constexpr Op_entry operations[] = {
    {pipe_op::info, pipe_info},
    {pipe_op::map_buffer, pipe_map_buffer},
    {pipe_op::rpmb_write, pipe_rpmb_write},
    {pipe_op::rpmb_read, pipe_rpmb_read},
    {pipe_op::root_path, pipe_root_path},
    {pipe_op::derive_key, pipe_derive_key},
    {pipe_op::rpmb_mode, pipe_rpmb_mode},
    {pipe_op::root_of_trust, pipe_root_of_trust},
    {pipe_op::program_key, pipe_program_key},
    {pipe_op::key_status, pipe_key_status},
    {pipe_op::km4_data, pipe_km4_data},
    {pipe_op::directory, pipe_directory},
};

}  // namespace

int sst_server::dispatch(uintptr_t obj, plat::Msg_stream &ios)
{
    // Held until the handler returns, so handlers run one at a time on the shared storage and must
    // not take this lock themselves.
    std::lock_guard g(storage_.lock);
    const Pipe_request request = read_pipe_request(ios);
    if (!request.has_op())
        return plat::err::unsupported;
    partition_node *node = storage_.nodes.by_pipe_label(obj);
    for (const Op_entry &e : operations)
        if (e.op == request.op())
            return e.run(storage_, node, request, ios);
    log_err("sst default sst.");
    return plat::err::unsupported;
}

}  // namespace blockstore
