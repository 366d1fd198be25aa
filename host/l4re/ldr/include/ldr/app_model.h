// The program-loader library: what a task that starts programs in new tasks
// provides (an application model) and what the library does with it (the
// ELF launch). On the host the program is the executable in the loader
// binary's dataspace; it runs as the new task's process, with the named
// capabilities the model pushed onto the initial stack and mapped into the
// task, the stack's argument strings and the start record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cap.h"
#include "platform/env.h"

namespace Ldr {

// The start record: standard capabilities and words of the new program.
struct Prog_start_info {
    plat::Cap mem_alloc, factory, rm, log, scheduler, parent, kip;
    // The starter's environment word env_word_passed_on, copied unchanged.
    uint32_t passed_on = plat::invalid_cap.raw();
    uint32_t flags[2] = {0, 0};
};

// Index value of the first named capability of a new task (slot 14).
inline constexpr uint32_t first_cap_index = 14u << plat::Cap::slot_shift;

// The initial stack of a new task, filled through a window in the starter's
// address space. It grows down from its top; a push that does not fit
// throws the platform's runtime error -12 with an empty text.
class Stack {
public:
    static constexpr uint64_t size = 16 * 1024;
    // One entry of the initial capability table.
    static constexpr unsigned cap_entry_bytes = 24;
    static constexpr uint32_t end_flags = 0xFFFFFFFFu;

    Stack() = default;
    ~Stack();
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;

    // Allocates the dataspace and the window (throws "allocate stack
    // capability", "allocate stack" or "attaching stack vma").
    void allocate();

    // Pushes n bytes and returns their offset from the stack's base.
    uint64_t push(const void *bytes, uint64_t n);
    // An initial capability entry {index, flags, 16-byte name}.
    void push_cap_entry(uint32_t index, uint32_t flags, std::string_view name);
    void push_cap_end() { push_cap_entry(plat::invalid_cap.raw(), end_flags, {}); }

    const uint8_t *base() const { return window_; }
    uint64_t top() const { return top_; }

    // The initial capability table pushed so far, in push order: the entries
    // from the top of the stack up to the table's end entry.
    struct Cap_table_entry {
        uint32_t index;
        std::string name;
    };
    std::vector<Cap_table_entry> cap_table() const;

private:
    plat::Cap ds_ = plat::invalid_cap;
    uint8_t *window_ = nullptr;
    uint64_t top_ = 0;
};

// What the program loader calls; a starter derives its model from it.
class App_model {
public:
    struct Task_caps {
        plat::Cap task, thread, factory;
    };

    virtual ~App_model() = default;

    // Pushes the initial capability entries from first_index on; returns the
    // next free index.
    virtual uint32_t prepare_caps(uint32_t first_index) = 0;
    // Maps every pushed capability into task at the index it was pushed with.
    virtual void map_caps(plat::Cap task, uint32_t first_index) = 0;
    // Push the program's arguments and environment strings and record them
    // (set_argument, add_env_string).
    virtual void push_argv_strings() = 0;
    virtual void push_env_strings() = 0;
    // The slots for the new task and its first thread, and the factory that
    // makes them; also completes the start record (parent, region map).
    virtual Task_caps get_task_caps() = 0;

    Stack &stack() { return stack_; }
    Prog_start_info &start_info() { return start_; }
    // The program's only argument: the string at that stack offset.
    void set_argument(uint64_t offset) { argument_ = offset; }
    std::string argument() const;
    // An environment string ("NAME=value") at that stack offset.
    void add_env_string(uint64_t offset) { env_strings_.push_back(offset); }
    std::vector<std::string> env_strings() const;

private:
    std::string string_at(uint64_t offset) const;

    Stack stack_;
    Prog_start_info start_;
    uint64_t argument_ = ~uint64_t{0};
    std::vector<uint64_t> env_strings_;
};

// Debug lines of the program loader: printed when the loader's debug level
// (word 1 of the auxiliary record aux_type_loader) has a bit of mask.
class Dbg {
public:
    Dbg(uint32_t mask, const char *subsystem) : mask_(mask), subsystem_(subsystem) {}
    void printf(const char *format, ...) const __attribute__((format(printf, 2, 3)));

private:
    uint32_t mask_;
    const char *subsystem_;
};

// The ELF launch: checks the loader binary, builds the stack, creates the
// task and its first thread, maps the capabilities and starts the thread.
// Failures throw the platform's runtime error.
class Elf_loader {
public:
    void launch(App_model &model, plat::Cap loader_binary, const Dbg &dbg);
};

}  // namespace Ldr
