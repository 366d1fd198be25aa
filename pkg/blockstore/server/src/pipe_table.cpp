/*
 * Builds and tears down the two kernel resources of a pipe: a gate tied to a server object, and a
 * dataspace mapped here as the shared buffer. Both are recorded in Pipe_table under the pipe id,
 * but only once every step of their creation has worked; a failing step undoes the earlier ones.
 * The gate functions return 1 for success, while destroy_dataspace returns 0.
 */
#include "pipe_table.h"

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/region.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

// The label a pipe gate is made with, before it is bound to its object.
constexpr uintptr_t unbound_label = 0x1234;

bool done(plat::Msgtag t)
{
    // Both parts count: the IPC must have gone through, and its label, which carries the callee's
    // result, must be 0.
    return !t.has_error() && t.label() == 0;
}

// A gate bound to the calling thread, or the invalid capability.
plat::Cap pipe_gate_new()
{
    const plat::Cap gate = plat::cap_alloc();
    if (!gate.is_valid()) {
        log_msg(2, VK_LOG_DEBUG, "<!ERROR!> CAP INVALID\n");
        return plat::invalid_cap;
    }
    if (!done(
            plat::factory_create_gate(plat::env().factory(), gate, plat::this_thread_cap(), unbound_label))) {
        log_msg(2, VK_LOG_DEBUG, "<!ERROR!> CAN'T ALLOC CAP : %s\n\n", "gate not created");
        // No gate came into being, so only the capability slot goes back; once one exists,
        // pipe_gate_free releases it instead.
        plat::cap_free(gate);
        return plat::invalid_cap;
    }
    return gate;
}

bool pipe_gate_bind(plat::Server_object &obj, plat::Cap gate)
{
    if (!done(plat::gate_bind_thread(gate, plat::this_thread_cap(), obj.label()))) {
        log_msg(2, VK_LOG_DEBUG, "ipc bind is error\n\n");
        return false;
    }
    // The object learns its gate only after the bind, so a failed bind leaves its capability
    // unchanged.
    obj.set_obj_cap(gate);
    return true;
}

void pipe_gate_free(plat::Cap &gate)
{
    plat::cap_release(gate);
    // gate is a reference: in pipe_delete this clears the table's own slot.
    gate = plat::invalid_cap;
}

}  // namespace

int pipe_create(Pipe_table &t, uint32_t pipe_id, plat::Server_object &obj)
{
    if (pipe_id >= pipe_count) {
        log_msg(2, VK_LOG_DEBUG, "<!ERROR!> pipeid invalid)\n");
        return 0;
    }
    plat::Cap gate = pipe_gate_new();
    if (!gate.is_valid())
        return 0;
    if (!pipe_gate_bind(obj, gate)) {
        pipe_gate_free(gate);
        return 0;
    }
    t.gates[pipe_id] = gate;
    return 1;
}

int pipe_delete(Pipe_table &t, uint32_t pipe_id, plat::Server_object &obj)
{
    if (pipe_id >= pipe_count)
        return 0;
    pipe_gate_free(t.gates[pipe_id]);
    obj.set_obj_cap(plat::invalid_cap);
    return 1;
}

uint8_t *create_dataspace(Pipe_table &t, uint32_t pipe_id, uint32_t size)
{
    const plat::Cap ds = plat::cap_alloc();
    if (!ds.is_valid()) {
        log_err("invalid dataspace cap.");
        return nullptr;
    }
    if (const int r = plat::mem_alloc(size, ds); r != 0) {
        log_err("memory alloc failed.errno %#x.", static_cast<unsigned>(r));
        plat::cap_free(ds);
        return nullptr;
    }
    void *addr = nullptr;
    if (plat::rm_attach(&addr, size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds) != 0) {
        log_err("attaching data space failed,errno %s.", "no address for the buffer");
        // The memory already exists here, so the capability is released rather than just freed as
        // above.
        plat::cap_release(ds);
        return nullptr;
    }
    t.buffers[pipe_id] = ds;
    return static_cast<uint8_t *>(addr);
}

int destroy_dataspace(Pipe_table &t, uint32_t pipe_id, uint8_t *address)
{
    plat::Cap &ds = t.buffers[pipe_id];
    int result = 0;
    // The memory is freed only after it was unmapped; if the detach fails, mem_free is skipped and
    // the result is -1.
    if (const int r = plat::rm_detach(address); r != 0) {
        log_err("detach data space failed,errno %#x.", static_cast<unsigned>(r));
        result = -1;
    } else if (const int r2 = plat::mem_free(ds); r2 != 0) {
        log_err("free memory failed,errno %#x.", static_cast<unsigned>(r2));
        result = -1;
    }
    // Holders of the dataspace lose it in every case.
    plat::cap_release(ds);
    ds = plat::invalid_cap;
    return result;
}

}  // namespace blockstore
