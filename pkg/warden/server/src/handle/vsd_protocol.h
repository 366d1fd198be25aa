// The "VSD" name space: the loader asks it for a verified TA image.
//
//   label 0x4001 (name-space protocol), {u32 0 (query), string 1, [string 2]}
//   string: an aligned u32 length, then that many bytes
//   string 1: the TA's name, at most 39 bytes; a name beginning with "tee"
//             is a legacy name and no string 2 follows
//   string 2: the TA's UUID as 32 hex digits
//   reply: label 0 and the image dataspace (read-write) as one item; -2 when
//          the TA is not found or not verified; -22 for a malformed request;
//          -38 for another opcode; -39 for another protocol
#pragma once

#include <cstdint>

namespace vsd {

inline constexpr const char *cap_name = "VSD";
inline constexpr int protocol = 0x4001;
inline constexpr uint32_t op_query = 0;
inline constexpr uint32_t name_max = 39;
inline constexpr const char *legacy_prefix = "tee";

inline constexpr int reply_refused = -2;
inline constexpr int reply_bad_request = -22;
inline constexpr int reply_bad_opcode = -38;
inline constexpr int reply_bad_protocol = -39;

}  // namespace vsd
