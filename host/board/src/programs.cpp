/*
 * Starts programs in process groups of their own, follows their exits and kills them all at the
 * end. For each one, start registers a kernel channel and an exit watch with the serving thread,
 * then spawns the task; the watch later calls ended, which marks the program and wakes stop_all.
 * lock_ guards the lists and flags they share. Once stop_all has set stopping_, no program starts
 * any more.
 */
#include "programs.h"

#include <unistd.h>

#include "device_processes.h"
#include "platform/cap_alloc.h"
#include "platform/kernel_server.h"
#include "task_kernel.h"

namespace board {

// The parent gate of one program: the parent protocol's exit signal
// {0, 0, status} ends it.
class Exit_watch final : public plat::Server_object {
public:
    explicit Exit_watch(std::function<void(uint32_t)> ended) : ended_(std::move(ended)) {}
    // The words must be taken in the order they were sent: two zeros, then the status. The object
    // only reports the exit; it keeps no state about it.
    int dispatch(uintptr_t, plat::Msg_stream &ios) override
    {
        if (ios.label() != plat::parent_protocol)
            return -39;
        if (ios.get_u32() != 0)
            return -38;
        if (ios.get_u32() != 0)
            return 0;  // other signals mean nothing here
        ended_(ios.get_u32());
        return plat::no_reply;
    }

private:
    std::function<void(uint32_t)> ended_;
};

// Lives on the heap and never moves, since the server thread and the exit callback hold its
// address. kernel comes before kernel_server, which is constructed from it.
struct Programs::Running {
    std::string name;
    plat::Cap task = plat::invalid_cap;
    bool ended = false;
    Task_kernel kernel;
    plat::Kernel_server kernel_server{kernel};
    std::unique_ptr<Exit_watch> exit;

    Running(std::string n, Monitor &m, Log_mask &l) : name(std::move(n)), kernel(m, l) {}
};

Programs::Programs(Console &console, Kernel_side kernel, outside::Server_thread &thread,
                   std::filesystem::path dir)
    : console_(console), kernel_(kernel), thread_(thread), dir_(std::move(dir))
{}

Programs::~Programs()
{
    // Programs are stopped first; then their server objects leave the thread before running_ is
    // destroyed, or the thread would be left with pointers to freed objects.
    stop_all(std::chrono::seconds(10));
    for (auto &r : running_) {
        thread_.remove(&r->kernel_server);
        thread_.remove(r->exit.get());
        plat::cap_free(r->task);
    }
}

void Programs::ended(Running &r, uint32_t status)
{
    std::lock_guard g(lock_);
    // The status is signed, and a negative one carries the signal: 0xFFFFFFF5 is -11 and is
    // reported as signal 11.
    int s = static_cast<int>(status);
    if (stopping_)
        console_.say(r.name + " stopped");
    else if (s < 0)
        console_.say(r.name + " crashed (signal " + std::to_string(-s) + ")");
    else
        console_.say(r.name + " exited with status " + std::to_string(s));
    r.ended = true;
    changed_.notify_all();
}

bool Programs::start(const Program_spec &spec)
{
    // Held throughout, so that stop_all waits for a start in progress.
    std::lock_guard g(lock_);
    if (stopping_)
        return false;
    auto r = std::make_unique<Running>(spec.name, kernel_.monitor, kernel_.log_mask);
    Running &run = *r;
    // The reference stays good when r is moved into running_ below, as only the pointer moves. An
    // exit that arrives before that waits in ended for lock_.
    run.exit = std::make_unique<Exit_watch>([this, &run](uint32_t status) { ended(run, status); });
    plat::Start_env env;
    env.caps = spec.caps;
    env.args = spec.args;
    env.kernel = thread_.add(&run.kernel_server);
    env.std_cap(plat::Env_cap::parent) = thread_.add(run.exit.get());
    env.kernel_page = kernel_.page.ds();
    run.task = plat::cap_alloc();

    int out = console_.add_source(spec.name);
    plat::Spawn_options opt;
    opt.stdout_fd = out;
    opt.cwd = dir_.string();
    opt.pgid = 0;  // a group of its own: what the program starts stays in it
    // The spawn is tried only when all capabilities and the console source exist; otherwise err is
    // -12 and takes the same cleanup path as a failed spawn.
    int err = env.kernel.is_valid() && env.std_cap(plat::Env_cap::parent).is_valid() && run.task.is_valid() &&
                      out >= 0
                  ? plat::task_spawn(run.task, spec.path.string(), env, opt)
                  : -12;
    if (out >= 0)
        ::close(out);
    if (err != 0) {
        console_.say("cannot start " + spec.name + " (" + std::to_string(err) + ")");
        thread_.remove(&run.kernel_server);
        thread_.remove(run.exit.get());
        plat::cap_free(run.task);
        return false;
    }
    // As the leader of its group, the program has a pid equal to the group id. The id stays listed
    // after the program ends, so children that outlive it are still found.
    groups_.push_back(plat::task_pid(run.task));
    running_.push_back(std::move(r));
    return true;
}

bool Programs::stop_all(std::chrono::milliseconds timeout)
{
    std::vector<int> groups;
    {
        std::lock_guard g(lock_);
        stopping_ = true;
        groups = groups_;
        for (auto &r : running_)
            if (!r->ended)
                plat::task_kill(r->task);
    }
    // One deadline covers both the wait for exits and the killing of the groups.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock g(lock_);
    // The wait releases lock_, which ended needs to mark a program and notify.
    bool all_ended = changed_.wait_until(g, deadline, [&] {
        for (auto &r : running_)
            if (!r->ended)
                return false;
        return true;
    });
    g.unlock();
    bool none_left = true;
    for (int pgid : groups)
        none_left = kill_process_group(pgid, deadline) && none_left;
    return all_ended && none_left;
}

std::vector<int> Programs::processes() const
{
    std::lock_guard g(lock_);
    std::vector<int> pids;
    for (int pgid : groups_) {
        auto members = process_group_members(pgid);
        pids.insert(pids.end(), members.begin(), members.end());
    }
    return pids;
}

}  // namespace board
