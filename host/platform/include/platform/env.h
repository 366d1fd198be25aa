// The task's start environment: named initial capabilities, the standard
// capabilities, arguments, auxiliary records and extra words. It is read on
// first use, so it works from static constructors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cap.h"

namespace plat {

// Longest initial-capability name; a name of exactly this length has no NUL.
inline constexpr unsigned cap_name_max = 16;

// Auxiliary record type that program loaders look for.
inline constexpr uint32_t aux_type_loader = 0xf0;

// Standard capabilities, in the order of the environment's words.
enum class Env_cap : unsigned { factory, mem_alloc, rm, log, scheduler, task, main_thread, parent, count };

class Env {
public:
    // The initial capability of that exact name, or the invalid capability.
    Cap get_cap(std::string_view name) const;

    Cap std_cap(Env_cap which) const;
    Cap factory() const { return std_cap(Env_cap::factory); }
    Cap mem_alloc() const { return std_cap(Env_cap::mem_alloc); }
    Cap rm() const { return std_cap(Env_cap::rm); }
    Cap log() const { return std_cap(Env_cap::log); }
    Cap scheduler() const { return std_cap(Env_cap::scheduler); }
    Cap task() const { return std_cap(Env_cap::task); }
    Cap main_thread() const { return std_cap(Env_cap::main_thread); }
    Cap parent() const { return std_cap(Env_cap::parent); }

    const std::vector<std::string> &args() const;
    // The payload of the auxiliary record of that type, if present.
    std::optional<std::span<const uint32_t>> aux(uint32_t type) const;
    // The words of the environment record, passed through unchanged from the
    // spawner; word(i) reads the invalid capability's value past the end.
    std::span<const uint32_t> words() const;
    uint32_t word(unsigned i) const;
    // The dataspace of the kernel-published words the task was started with
    // (passed read-only), or the invalid capability.
    Cap kernel_page() const;
    // The channel to the device's kernel the task was started with, which a
    // program loader hands on to the tasks it starts; or the invalid
    // capability.
    Cap kernel_channel() const;
};

// The word of the environment record that a program loader copies unchanged
// into the start record of each program it starts.
inline constexpr unsigned env_word_passed_on = 7;

// This task's environment.
const Env &env();

// Test hook for processes without a spawner: names cap in the environment
// (an invalid cap removes the name).
void env_set_cap(std::string_view name, Cap cap);

}  // namespace plat
