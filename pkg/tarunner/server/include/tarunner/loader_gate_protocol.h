// The messages the gate sends to the loader: on the loader's gate
// {op, u64 pa, u32 size} registers the shared pool or asks for a handler
// gate; on a handler gate {op, u64 pa, u32 size} runs the client request
// block at pa.
#pragma once

#include <cstdint>

namespace tarunner::gate_protocol {

inline constexpr uint32_t register_shm_pool = 2;  // loader gate: the pool at pa, size bytes
inline constexpr uint32_t get_handler = 3;        // loader gate: answers a handler gate
inline constexpr uint32_t handle_request = 0;     // handler gate: the request block at pa

}  // namespace tarunner::gate_protocol
