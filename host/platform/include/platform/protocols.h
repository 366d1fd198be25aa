// Protocol labels of the platform's object protocols: the label a request
// carries names the protocol the receiver is asked to speak.
#pragma once

#include <cstdint>

namespace plat {

// A name space: {0 (query), length, name bytes} -> label 0 and the object.
inline constexpr int namespace_protocol = 0x4001;
// A task's parent; the exit signal is {0 (signal), 0 (exit), status}.
inline constexpr int parent_protocol = 0x4002;
// A region map, as an object protocol of the user-level factory.
inline constexpr int rm_protocol = 0x4005;
// To the memory allocator: a task it made objects for is gone (no words).
inline constexpr int task_release_protocol = 0x4006;

// The kernel's meta protocol: {meta_op_supports, protocol} answers a
// positive label when the object speaks that protocol.
inline constexpr int meta_protocol = -21;
inline constexpr uint32_t meta_op_supports = 2;

// Creating objects: {object protocol, arguments...}; the new object arrives
// in the caller's receive window. The memory allocator is a user-level
// factory of region maps, logs ({name, colour} strings) and schedulers
// (two priorities).
inline constexpr int factory_protocol = -15;
inline constexpr int log_protocol = -13;
inline constexpr int scheduler_protocol = -14;

}  // namespace plat
