// Tasks: programs started with a start environment, as processes that die
// with the task that started them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cap.h"
#include "platform/env.h"

namespace plat {

// Protocol label of the parent protocol; the exit signal is {0, 0, status}.
inline constexpr int parent_protocol = 0x4002;

struct Start_cap {
    std::string name;               // up to cap_name_max bytes
    Cap cap;                        // in the starting task's table
    uint32_t rights = rights::all;  // with rights::server to let the task serve a gate
    Cap index = invalid_cap;        // where it goes in the new task; invalid: any free slot
};

struct Start_aux {
    uint32_t type;
    std::vector<uint32_t> words;
};

struct Start_env {
    std::vector<Start_cap> caps;
    // Standard capabilities handed over (gates); invalid ones are the new task's own.
    std::array<Cap, static_cast<size_t>(Env_cap::count)> std_caps{};
    std::vector<std::string> args;
    std::vector<Start_aux> aux;
    std::vector<uint32_t> words;
    Cap kernel = invalid_cap;       // the task's kernel channel
    Cap kernel_page = invalid_cap;  // dataspace of the kernel-published words (passed read-only)

    Cap &std_cap(Env_cap which) { return std_caps[static_cast<size_t>(which)]; }
};

// How the process of a new task is set up on the host.
struct Spawn_options {
    int stdout_fd = -1;  // becomes the task's standard output and error; -1 inherits them
    std::string cwd;     // working directory of the task; empty inherits it
    int pgid = -1;       // process group: -1 inherits, 0 a new one led by the task, > 0 joins that one
};

// Starts the executable `program` (a relative path is taken from the
// caller's working directory) as a new task whose task object goes into
// slot. When the task ends, normally or not, its exit status (a negative
// signal number for a crash) is sent as the parent protocol's exit signal on
// the start environment's parent capability, if it has one.
// 0, -2 (no such program), -22 (bad slot, environment or options), -12.
int task_spawn(Cap slot, const std::string &program, const Start_env &env, const Spawn_options &options = {});

// Kills the task (its exit signal follows). 0 or -22.
int task_kill(Cap task);

// The process id of the task, or -1.
int task_pid(Cap task);

}  // namespace plat
