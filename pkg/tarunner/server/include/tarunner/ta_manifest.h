// The TA manifest: the element of type 0xE0 in a TA image's auxiliary
// segment, where the TA declares its type, UUID, capability flags, RPMB
// space and log name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tee_internal_api.h"

namespace VraLoader {

inline constexpr uint32_t manifest_element_type = 0xE0;
inline constexpr size_t manifest_size = 72;
inline constexpr size_t log_tag_size = 16;

// Values of `ta_type`.
inline constexpr uint32_t ta_type_session = 0;
inline constexpr uint32_t ta_type_driver = 1;

// Bits of `ta_flags`.
namespace ta_flag {
inline constexpr uint32_t keep_loaded = 1u << 0;
inline constexpr uint32_t tz_vfs = 1u << 24;
inline constexpr uint32_t tz_sem = 1u << 25;
inline constexpr uint32_t memory_client_ns = 1u << 26;
inline constexpr uint32_t tui_client = 1u << 28;
inline constexpr uint32_t tui_server = 1u << 29;
}  // namespace ta_flag

struct ta_manifest {
    uint32_t type = 0;
    uint32_t length = 0;
    uint32_t ta_type = 0;
    uint32_t driver_id = 0;
    TEE_UUID uuid{};
    uint32_t ta_flags = 0;
    uint32_t ipc_buf_size = 0;
    uint32_t rpmb_size = 0;
    char log_tag[log_tag_size] = {};  // NUL-terminated when shorter than 16
};

using Manifest_bytes = std::array<uint8_t, manifest_size>;

ta_manifest decode_manifest(const Manifest_bytes &b);
Manifest_bytes encode_manifest(const ta_manifest &m);

// The log name: the tag up to its NUL, at most 16 characters.
std::string_view log_tag_of(const ta_manifest &m);

}  // namespace VraLoader
