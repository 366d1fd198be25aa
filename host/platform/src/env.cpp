/*
 * Builds the task's start environment once and answers queries about it. The first start_env call
 * reads the bootstrap record, if a descriptor for it was named, then makes the task's own objects
 * for standard capabilities that are still missing. The Env methods read that one object, which is
 * not freed, so the references and spans they return stay usable. The name list can change later
 * through env_set_cap and is accessed under the lock.
 */
#include "platform/env.h"

#include <cstdlib>

#include "bootstrap.h"
#include "cap_table.h"
#include "factory_object.h"
#include "gate.h"
#include "start_env.h"
#include "thread_state.h"
#include "user_factory.h"

namespace plat::detail {
namespace {

std::shared_ptr<Kobject> own_object(Env_cap which)
{
    switch (which) {
    case Env_cap::factory:
        return std::make_shared<Factory_object>();
    case Env_cap::mem_alloc:
        return std::make_shared<User_factory_object>();
    case Env_cap::rm:
        return std::make_shared<Local_object>(Kind::rm);
    case Env_cap::log:
        return std::make_shared<Local_object>(Kind::log);
    case Env_cap::scheduler:
        return std::make_shared<Local_object>(Kind::scheduler);
    case Env_cap::task:
        return std::make_shared<Local_object>(Kind::task);
    case Env_cap::main_thread:
        return std::make_shared<Thread_object>(main_receive_point());
    default:
        return nullptr;  // the parent only exists when a starter handed one over
    }
}

// Reads the bootstrap record named by the environment variable, if any.
void read_bootstrap(Start_env_data &d)
{
    const char *v = std::getenv(boot_fd_variable);
    if (!v)
        return;
    char *end;
    long fd = std::strtol(v, &end, 10);
    // Rejects trailing characters and bounds the number before it is narrowed to int.
    if (*end || fd < 0 || fd > 1 << 20)
        return;
    Unique_fd sock(static_cast<int>(fd));
    // The result is not used: standard capabilities that are still invalid afterwards get objects
    // of the task's own.
    bootstrap_receive(sock.get(), d);
}

Start_env_data *make_start_env()
{
    auto *d = new Start_env_data;  // outlives every thread
    read_bootstrap(*d);
    for (unsigned i = 0; i < d->std_caps.size(); ++i) {
        auto which = static_cast<Env_cap>(i);
        // The task and main thread capabilities are replaced even if the record carried them,
        // since they must name this task and not its starter.
        bool handed_over =
            d->std_caps[i].is_valid() && which != Env_cap::main_thread && which != Env_cap::task;
        if (handed_over)
            continue;
        // Without an object of its own kind, as for the parent, the entry stays as it was.
        if (auto obj = own_object(which))
            d->std_caps[i] = Cap_table::get().install_new(std::move(obj), rights::all);
    }
    return d;
}

}  // namespace

Start_env_data &start_env()
{
    // Static initialisation lets a single thread build the environment while others wait.
    static Start_env_data *d = make_start_env();
    return *d;
}

namespace {

// Before any other static constructor can allocate a capability slot, so
// that the slots the record names are still free.
__attribute__((constructor(102))) void read_start_env_at_load()
{
    start_env();
}

}  // namespace

Cap start_env_kernel_channel()
{
    return start_env().kernel;
}

}  // namespace plat::detail

namespace plat {

using detail::start_env;

Cap Env::get_cap(std::string_view name) const
{
    // Longer names are not stored by env_set_cap either, so there is nothing to search for.
    if (name.size() > cap_name_max)
        return invalid_cap;
    auto &d = start_env();
    std::lock_guard g(d.lock);
    for (const auto &[n, cap] : d.names)
        if (n == name)
            return cap;
    return invalid_cap;
}

Cap Env::std_cap(Env_cap which) const
{
    auto i = static_cast<size_t>(which);
    return i < start_env().std_caps.size() ? start_env().std_caps[i] : invalid_cap;
}

const std::vector<std::string> &Env::args() const
{
    return start_env().args;
}

std::optional<std::span<const uint32_t>> Env::aux(uint32_t type) const
{
    // The first entry of a type wins; an entry without words gives an empty span, not nullopt.
    for (const Start_aux &a : start_env().aux)
        if (a.type == type)
            return std::span<const uint32_t>(a.words);
    return std::nullopt;
}

std::span<const uint32_t> Env::words() const
{
    return start_env().words;
}

uint32_t Env::word(unsigned i) const
{
    // A missing word reads as the raw invalid capability, so a caller cannot tell it from a word
    // with that value.
    return i < start_env().words.size() ? start_env().words[i] : invalid_cap.raw();
}

Cap Env::kernel_page() const
{
    return start_env().kernel_page;
}

Cap Env::kernel_channel() const
{
    return detail::start_env_kernel_channel();
}

const Env &env()
{
    static const Env e;
    return e;
}

void env_set_cap(std::string_view name, Cap cap)
{
    auto &d = start_env();
    std::lock_guard g(d.lock);
    // Removing the old entry first keeps the new one from being hidden behind it in get_cap, and
    // makes setting an invalid capability a way to delete a name.
    std::erase_if(d.names, [&](const auto &e) { return e.first == name; });
    if (cap.is_valid() && name.size() <= cap_name_max)
        d.names.emplace_back(std::string(name), cap);
}

}  // namespace plat
