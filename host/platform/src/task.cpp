#include "platform/task.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "bootstrap.h"
#include "cap_table.h"
#include "factory_object.h"
#include "objects.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/utcb.h"
#include "transport.h"
#include "unique_fd.h"

extern char **environ;

namespace plat::detail {
namespace {

int pidfd_open(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfd_kill(int pidfd)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

// A task: made empty, then capabilities are mapped into it, then its first
// thread runs a program in it (one process). Deleting it kills the process.
class Task_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::task;
    ~Task_object() override { destroy(); }
    Kind kind() const override { return object_kind; }

    void destroy() override
    {
        std::lock_guard g(lock_);
        dead_ = true;
        mapped_.clear();
        if (pidfd_)
            pidfd_kill(pidfd_->get());
    }
    pid_t pid() const
    {
        std::lock_guard g(lock_);
        return pid_;
    }
    int map(Cap index, std::shared_ptr<Kobject> obj, uint32_t rights)
    {
        std::lock_guard g(lock_);
        if (dead_ || pidfd_ || !index.is_valid() || index.slot() >= Cap_table::slot_count)
            return -22;
        if (!mapped_.emplace(index.raw(), Mapped_cap{index, std::move(obj), rights}).second)
            return -22;
        return 0;
    }
    // What is mapped, handed over once for the start; null if the task was
    // deleted or has started.
    bool take_mapped(std::vector<Mapped_cap> &out)
    {
        std::lock_guard g(lock_);
        if (dead_ || pidfd_ || starting_)
            return false;
        starting_ = true;
        for (auto &[i, m] : mapped_)
            out.push_back(std::move(m));
        mapped_.clear();
        return true;
    }
    // The started process; false (and it is killed) when the task was deleted meanwhile.
    bool started(pid_t pid, Shared_fd pidfd)
    {
        std::lock_guard g(lock_);
        pid_ = pid;
        pidfd_ = std::move(pidfd);
        if (dead_)
            pidfd_kill(pidfd_->get());
        return !dead_;
    }

private:
    mutable std::mutex lock_;
    std::map<uint32_t, Mapped_cap> mapped_;
    bool dead_ = false;
    bool starting_ = false;
    pid_t pid_ = -1;
    Shared_fd pidfd_;
};

// The first thread of a task made by a factory: deleting it ends the task's
// program, which is the task's only thread on the host.
class First_thread_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::first_thread;
    Kind kind() const override { return object_kind; }
    void destroy() override
    {
        std::lock_guard g(lock_);
        if (auto t = task_.lock())
            t->destroy();
    }
    bool bind(const std::shared_ptr<Task_object> &t)
    {
        std::lock_guard g(lock_);
        if (task_.lock())
            return false;
        task_ = t;
        return true;
    }

private:
    std::mutex lock_;
    std::weak_ptr<Task_object> task_;
};

// What the new process runs: an executable file by path, or by descriptor.
struct Program {
    std::string path;  // absolute, so that a change of directory keeps it
    Unique_fd fd;      // read-only; used when valid
};

// What the new process needs, prepared before fork (the child may only make
// async-signal-safe calls).
struct Exec_plan {
    Program program;
    std::vector<std::string> strings;  // argv, then the environment
    std::vector<char *> argv;
    std::vector<char *> envp;
    Spawn_options options;
    int boot_fd = -1;
    int err_fd = -1;  // write end: the child reports a failed start here
    Unique_fd err_read;
};

Exec_plan make_plan(Program program, const std::string &name, const Start_env &env,
                    const Spawn_options &options, int boot_fd, int err_fd, Unique_fd err_read)
{
    Exec_plan p;
    p.err_read = std::move(err_read);
    p.program = std::move(program);
    p.options = options;
    p.boot_fd = boot_fd;
    p.err_fd = err_fd;
    p.strings.push_back(name);
    p.strings.insert(p.strings.end(), env.args.begin(), env.args.end());
    size_t argc = p.strings.size();
    std::string var = std::string(boot_fd_variable) + "=";
    // The starter's environment, less what the start environment names anew.
    auto named_anew = [&](const char *e) {
        if (std::strncmp(e, var.c_str(), var.size()) == 0)
            return true;
        for (const std::string &s : env.env_strings) {
            size_t n = s.find('=');
            if (n != std::string::npos && std::strncmp(e, s.c_str(), n + 1) == 0)
                return true;
        }
        return false;
    };
    for (char **e = environ; *e; ++e)
        if (!named_anew(*e))
            p.strings.emplace_back(*e);
    p.strings.insert(p.strings.end(), env.env_strings.begin(), env.env_strings.end());
    p.strings.push_back(var + std::to_string(boot_fd));
    for (size_t i = 0; i < p.strings.size(); ++i)
        (i < argc ? p.argv : p.envp).push_back(p.strings[i].data());
    p.argv.push_back(nullptr);
    p.envp.push_back(nullptr);
    return p;
}

// Hands a start result to the parent and ends the child.
[[noreturn]] void fail_child(int err_fd, int result)
{
    ::write(err_fd, &result, sizeof result);
    ::_exit(127);
}

// The process group, standard output and directory the options ask for.
bool apply_options(const Spawn_options &o)
{
    if (o.pgid >= 0 && ::setpgid(0, o.pgid) != 0)
        return false;
    if (o.stdout_fd >= 0 && (::dup2(o.stdout_fd, 1) < 0 || ::dup2(o.stdout_fd, 2) < 0))
        return false;
    return o.cwd.empty() || ::chdir(o.cwd.c_str()) == 0;
}

[[noreturn]] void exec_child(const Exec_plan &p, pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    if (!apply_options(p.options))
        fail_child(p.err_fd, -22);
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    ::fcntl(p.boot_fd, F_SETFD, 0);
    if (p.program.fd.valid()) {
        // Kept open across the exec: an interpreter of the program's kind
        // (an emulator registered with binfmt_misc) opens it by its
        // /dev/fd name. It is the process's own read-only copy.
        ::fcntl(p.program.fd.get(), F_SETFD, 0);
        ::fexecve(p.program.fd.get(), p.argv.data(), p.envp.data());
    } else
        ::execve(p.program.path.c_str(), p.argv.data(), p.envp.data());
    fail_child(p.err_fd, errno == ENOENT ? -2 : -22);
}

// The exit status as the parent hears it.
uint32_t exit_value(const siginfo_t &si)
{
    return si.si_code == CLD_EXITED ? static_cast<uint32_t>(si.si_status)
                                    : static_cast<uint32_t>(-si.si_status);
}

void send_exit_signal(const std::shared_ptr<Kobject> &parent, uint32_t status)
{
    if (!parent)
        return;
    uint32_t mr[Utcb::mr_count] = {0, 0, status};
    Rcv_window none[Utcb::max_windows] = {};
    unsigned err;
    ipc_to_object(parent, Msgtag(parent_protocol, 3), mr, none, {}, true, err);
}

struct Started {
    pid_t pid = -1;
    int pidfd = -1;
    int error = 0;
};

// Body of the task's watcher thread: it forks the child (so the child's
// parent-death signal lives as long as this thread), waits for its end and
// reports it to the parent. The report waits until the starter has recorded
// the start (`recorded` ready): a parent that ends the task when it hears of
// the exit must not make a start that succeeded look like a failed one.
void watch(Exec_plan plan, std::shared_ptr<Kobject> parent, std::promise<Started> started,
           std::future<void> recorded)
{
    pid_t self = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0)
        exec_child(plan, self);
    ::close(plan.err_fd);
    // Also here, so that the group is set whichever of the two runs first.
    if (pid > 0 && plan.options.pgid >= 0)
        ::setpgid(pid, plan.options.pgid == 0 ? pid : plan.options.pgid);
    Started s;
    if (pid < 0) {
        s.error = -12;
        started.set_value(s);
        return;
    }
    siginfo_t si{};
    int child_error = 0;
    if (::read(plan.err_read.get(), &child_error, sizeof child_error) == sizeof child_error) {
        ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED);
        s.error = child_error;
        started.set_value(s);
        return;
    }
    s.pid = pid;
    s.pidfd = pidfd_open(pid);
    started.set_value(s);
    while (::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED) < 0 && errno == EINTR) {
    }
    recorded.wait();
    send_exit_signal(parent, exit_value(si));
}

// A read-only descriptor of an executable file holding the dataspace's bytes.
// A descriptor that is open for writing anywhere cannot be executed, so the
// bytes go into a memory file of their own whose writable descriptor is
// closed before the start.
Unique_fd executable_copy(const Dataspace_object &ds)
{
    Unique_fd rw(::memfd_create("program", MFD_CLOEXEC));
    if (!rw.valid() || !copy_file_bytes(rw.get(), 0, ds.fd(), ds.offset(), ds.size()))
        return {};
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", rw.get());
    return Unique_fd(::open(path, O_RDONLY | O_CLOEXEC));
}

// Starts the process of task t: the program with the environment and what
// is mapped into t. 0 or the start's error.
int start_process(const std::shared_ptr<Task_object> &t, Program program, const std::string &name,
                  const Start_env &env, const Spawn_options &options)
{
    if (options.pgid < -1)
        return -22;
    std::vector<Mapped_cap> mapped;
    if (!t->take_mapped(mapped))
        return -22;
    Start_env full = env;
    bool has_loader_aux = false;
    for (const Start_aux &a : env.aux)
        has_loader_aux = has_loader_aux || a.type == aux_type_loader;
    if (!has_loader_aux)
        full.aux.push_back({aux_type_loader, {0, 0}});

    int sv[2], ep[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return -12;
    Unique_fd mine(sv[0]), theirs(sv[1]);
    if (bootstrap_send(mine.get(), full, mapped) != 0)
        return -22;
    mapped.clear();
    if (::pipe2(ep, O_CLOEXEC) < 0)
        return -12;
    Unique_fd err_read(ep[0]), err_write(ep[1]);

    std::promise<Started> promise;
    auto started_future = promise.get_future();
    // Made ready when this function returns, whichever way.
    std::promise<void> recorded;
    auto parent = Cap_table::get().lookup(env.std_caps[static_cast<size_t>(Env_cap::parent)]);
    Exec_plan plan = make_plan(std::move(program), name, full, options, theirs.get(), err_write.release(),
                               std::move(err_read));
    std::thread(watch, std::move(plan), std::move(parent), std::move(promise), recorded.get_future())
        .detach();
    Started s = started_future.get();
    if (s.error)
        return s.error;
    if (s.pidfd < 0) {
        ::kill(s.pid, SIGKILL);  // not reaped yet, so the pid is still this child
        return -12;
    }
    return t->started(s.pid, share_fd(s.pidfd)) ? 0 : -22;
}

bool usable_slot(Cap slot)
{
    return slot.is_valid() && slot.slot() < Cap_table::slot_count;
}

}  // namespace
}  // namespace plat::detail

namespace plat {

using namespace detail;

Msgtag factory_create_task(Cap factory, Cap slot)
{
    Msgtag refusal;
    if (!factory_for(factory, slot, factory_makes::task, refusal))
        return refusal;
    Cap_table::get().install(slot, std::make_shared<Task_object>(), rights::all);
    return Msgtag(0, 0);
}

Msgtag factory_create_thread(Cap factory, Cap slot)
{
    Msgtag refusal;
    if (!factory_for(factory, slot, factory_makes::thread, refusal))
        return refusal;
    Cap_table::get().install(slot, std::make_shared<First_thread_object>(), rights::all);
    return Msgtag(0, 0);
}

int task_map(Cap task, Cap obj, Cap index, uint32_t rights_and_flags)
{
    auto t = Cap_table::get().lookup_as<Task_object>(task);
    uint32_t held = 0;
    auto o = Cap_table::get().lookup(obj, &held);
    if (!t || !o)
        return -22;
    uint32_t r = rights_and_flags & held & (rights::all | rights::server);
    return t->map(index, std::move(o), r);
}

int task_start(Cap task, Cap thread, Cap program, const std::string &name, const Start_env &env,
               const Spawn_options &options)
{
    auto t = Cap_table::get().lookup_as<Task_object>(task);
    auto th = Cap_table::get().lookup_as<First_thread_object>(thread);
    auto ds = Cap_table::get().lookup_as<Dataspace_object>(program);
    if (!t || !th || !ds)
        return -22;
    Program p;
    p.fd = executable_copy(*ds);
    if (!p.fd.valid())
        return -12;
    if (!th->bind(t))
        return -22;
    return start_process(t, std::move(p), name, env, options);
}

int task_spawn(Cap slot, const std::string &program, const Start_env &env, const Spawn_options &options)
{
    if (!usable_slot(slot))
        return -22;
    if (::access(program.c_str(), X_OK) != 0)
        return -2;
    std::error_code ec;
    Program p;
    p.path = std::filesystem::absolute(program, ec).string();
    if (ec)
        return -22;
    auto t = std::make_shared<Task_object>();
    for (const Start_cap &c : env.caps)
        if (c.index.is_valid() && !c.cap.is_valid())
            return -22;  // names only what a task made by a factory has mapped
    int r = start_process(t, std::move(p), program, env, options);
    if (r == 0)
        Cap_table::get().install(slot, std::move(t), rights::all);
    return r;
}

int task_kill(Cap task)
{
    auto t = Cap_table::get().lookup_as<Task_object>(task);
    if (!t)
        return -22;
    t->destroy();
    return 0;
}

int task_pid(Cap task)
{
    auto t = Cap_table::get().lookup_as<Task_object>(task);
    return t ? t->pid() : -1;
}

}  // namespace plat
