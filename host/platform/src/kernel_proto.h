// Requests on a task's kernel channel (a gate served by the board).
#pragma once

#include <cstdint>

#include "platform/msgtag.h"

namespace plat::detail::kproto {

inline constexpr int label = 0x4B00;
inline constexpr uint32_t op_create_smc = 1;
inline constexpr uint32_t op_smc = 2;            // MR0..MR4 -> label, MR0..MR8
inline constexpr uint32_t op_log_transform = 3;  // length-prefixed bytes -> length-prefixed bytes
inline constexpr uint32_t op_set_log_key = 4;    // length-prefixed bytes
// Longest byte field a request carries (the 252-byte area less op and length).
inline constexpr uint32_t max_bytes = 240;
static_assert(2 + (max_bytes + 3) / 4 <= Msgtag::max_words,
              "op, length and the longest field fit one message");

}  // namespace plat::detail::kproto
