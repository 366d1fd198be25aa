// The request block the client writes into the shared pool: the published
// OP-TEE message format, a 32-byte header followed by 32-byte parameters,
// little-endian.
#pragma once

#include <cstdint>

namespace teec::msg {

inline constexpr uint32_t header_size = 32;
inline constexpr uint32_t param_size = 32;

// Header fields.
inline constexpr uint32_t off_cmd = 0;
inline constexpr uint32_t off_func = 4;
inline constexpr uint32_t off_session = 8;
inline constexpr uint32_t off_cancel_id = 12;
inline constexpr uint32_t off_ret = 20;
inline constexpr uint32_t off_ret_origin = 24;
inline constexpr uint32_t off_num_params = 28;

// Parameter fields: attr, then a, b, c (values) or buf_ptr, size, shm_ref.
inline constexpr uint32_t off_attr = 0;
inline constexpr uint32_t off_a = 8;
inline constexpr uint32_t off_b = 16;
inline constexpr uint32_t off_c = 24;

enum Cmd : uint32_t { cmd_open_session = 0, cmd_invoke_command = 1, cmd_close_session = 2 };

// Attribute types, and the meta flag of the open request's two leading
// parameters (TA UUID; client UUID and login).
inline constexpr uint64_t attr_none = 0x0;
inline constexpr uint64_t attr_value_input = 0x1;
inline constexpr uint64_t attr_tmem_input = 0x9;
inline constexpr uint64_t attr_meta = 0x100;

inline constexpr uint32_t param_offset(uint32_t i)
{
    return header_size + i * param_size;
}

}  // namespace teec::msg
