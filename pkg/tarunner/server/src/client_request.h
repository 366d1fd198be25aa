// Client request blocks in the normal world's message format: a 32-byte
// header and 32-byte parameter entries, in the shared pool. Every field the
// normal world wrote is copied once and checked before it is used; only the
// result, its origin, the session and the outputs are written back.
#pragma once

#include <cstdint>

#include "vra_control.h"

namespace VraMgmt {

// The header of a request block.
namespace block {
inline constexpr uint32_t header_bytes = 32;
inline constexpr uint32_t param_bytes = 32;
inline constexpr uint32_t cmd_at = 0, func_at = 4, session_at = 8, ret_at = 20, ret_origin_at = 24,
                          num_params_at = 28;
inline constexpr uint32_t cmd_open = 0, cmd_invoke = 1, cmd_close = 2;
}  // namespace block

// A parameter entry: attr, then three words (a value's a, b, c; a memory
// reference's physical address, size and reference).
struct Param_entry {
    uint64_t attr, a, b, c;
};

// Converts count (at most 4) entries into TEE parameters and their types
// word: 0 or TEE_ERROR_BAD_PARAMETERS.
uint32_t set_mem_param(const Param_entry *entries, uint32_t count, Tee_param (&params)[buffer_params],
                       uint32_t &types);

// Writes value outputs and memory-reference sizes into the count entries at
// `entries` (in the pool).
void update_mem_param(const Tee_param (&params)[buffer_params], uint32_t types, uint32_t count,
                      uint8_t *entries);

// Decodes the block at pa, runs it in the context and writes its results.
void handle_client_request(uint64_t pa, uint32_t size, uint32_t context);

}  // namespace VraMgmt
