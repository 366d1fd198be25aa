// Pipes: a gate per open partition, served by the sst_server object of its
// pipe id, and the shared buffer that goes with it.
#pragma once

#include <array>
#include <cstdint>

#include "blockstore/pipe_protocol.h"
#include "platform/cap.h"
#include "platform/server.h"

namespace blockstore {

inline constexpr uint32_t pipe_count = 150;

struct Pipe_table {
    std::array<plat::Cap, pipe_count> gates{};
    std::array<plat::Cap, pipe_count> buffers{};  // dataspaces
};

// A new gate bound to the calling thread with obj's label, in the table and
// the object: 1, or 0 for an id out of range or a gate that could not be
// made or bound (nothing is left behind then).
int pipe_create(Pipe_table &t, uint32_t pipe_id, plat::Server_object &obj);
// Revokes and frees the pipe's gate: 1, or 0 for an id out of range.
int pipe_delete(Pipe_table &t, uint32_t pipe_id, plat::Server_object &obj);

// The pipe's buffer: a new dataspace of size bytes attached at a free
// address. The address, or null (nothing is left behind).
uint8_t *create_dataspace(Pipe_table &t, uint32_t pipe_id, uint32_t size);
// Detaches the buffer, frees its memory and revokes its dataspace for every
// holder: 0, or -1 when a step failed.
int destroy_dataspace(Pipe_table &t, uint32_t pipe_id, uint8_t *address);

}  // namespace blockstore
