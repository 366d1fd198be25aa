// Tasks: programs started with a start environment, as processes that die
// with the task that started them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cap.h"
#include "platform/env.h"
#include "platform/protocols.h"

namespace plat {

struct Start_cap {
    std::string name;               // up to cap_name_max bytes
    Cap cap;                        // in the starting task's table
    uint32_t rights = rights::all;  // with rights::server to let the task serve a gate
    Cap index = invalid_cap;        // where it goes in the new task; invalid: any free slot
};
// The Start_cap of a name for what task_map put at index.
inline Start_cap start_cap_at(std::string name, Cap index)
{
    return {std::move(name), invalid_cap, 0, index};
}

struct Start_aux {
    uint32_t type;
    std::vector<uint32_t> words;
};

struct Start_env {
    std::vector<Start_cap> caps;
    // Standard capabilities handed over (gates); invalid ones are the new task's own.
    std::array<Cap, static_cast<size_t>(Env_cap::count)> std_caps{};
    std::vector<std::string> args;
    // "NAME=value" strings the program finds in its environment.
    std::vector<std::string> env_strings;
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
// the start environment's parent capability, if it has one. Every task gets
// an auxiliary record of type aux_type_loader ({0, 0} unless env has one).
// 0, -2 (no such program), -22 (bad slot, environment or options), -12.
int task_spawn(Cap slot, const std::string &program, const Start_env &env, const Spawn_options &options = {});

// A task made by factory_create_task runs nothing until its first thread
// (factory_create_thread) is started in it: first capabilities are mapped
// into it, then task_start runs a program.
//
// Maps obj into the task at index with the rights (and the server flag) of
// rights_and_flags that this task holds. 0, or -22 (no task that is still
// to start, no object, a bad or taken index).
int task_map(Cap task, Cap obj, Cap index, uint32_t rights_and_flags);

// Starts thread as the first thread of task, running the executable that
// the dataspace program holds under the name `name`, with env as task_spawn
// does; a name of env.caps with an invalid capability and a valid index
// names what task_map put at that index. Deleting the task or the thread
// ends the program. 0, -22 (bad objects, a task already started or
// deleted, a thread already used), -12.
int task_start(Cap task, Cap thread, Cap program, const std::string &name, const Start_env &env,
               const Spawn_options &options = {});

// Kills the task (its exit signal follows). 0 or -22.
int task_kill(Cap task);

// The process id of the task, or -1.
int task_pid(Cap task);

}  // namespace plat
