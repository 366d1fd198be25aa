#include "platform/task.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "bootstrap.h"
#include "cap_table.h"
#include "platform/ipc.h"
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

class Task_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::task;
    Task_object(pid_t pid, Shared_fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    ~Task_object() override { destroy(); }
    Kind kind() const override { return object_kind; }
    void destroy() override { pidfd_kill(pidfd_->get()); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
    Shared_fd pidfd_;
};

// What the new process needs, prepared before fork (the child may only make
// async-signal-safe calls).
struct Exec_plan {
    std::string program;               // absolute, so that a change of directory keeps it
    std::vector<std::string> strings;  // argv, then the environment
    std::vector<char *> argv;
    std::vector<char *> envp;
    Spawn_options options;
    int boot_fd = -1;
    int err_fd = -1;  // write end: the child reports a failed start here
    Unique_fd err_read;
};

Exec_plan make_plan(const std::string &program, const std::string &path, const Start_env &env,
                    const Spawn_options &options, int boot_fd, int err_fd, Unique_fd err_read)
{
    Exec_plan p;
    p.err_read = std::move(err_read);
    p.program = path;
    p.options = options;
    p.boot_fd = boot_fd;
    p.err_fd = err_fd;
    p.strings.push_back(program);
    p.strings.insert(p.strings.end(), env.args.begin(), env.args.end());
    size_t argc = p.strings.size();
    std::string var = std::string(boot_fd_variable) + "=";
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, var.c_str(), var.size()) != 0)
            p.strings.emplace_back(*e);
    p.strings.push_back(var + std::to_string(boot_fd));
    for (size_t i = 0; i < p.strings.size(); ++i)
        (i < argc ? p.argv : p.envp).push_back(p.strings[i].data());
    p.argv.push_back(nullptr);
    p.envp.push_back(nullptr);
    return p;
}

// Hands a task_spawn result to the parent and ends the child.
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
    ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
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
// reports it to the parent.
void watch(Exec_plan plan, std::shared_ptr<Kobject> parent, std::promise<Started> started)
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
    send_exit_signal(parent, exit_value(si));
}

}  // namespace
}  // namespace plat::detail

namespace plat {

using namespace detail;

int task_spawn(Cap slot, const std::string &program, const Start_env &env, const Spawn_options &options)
{
    if (!slot.is_valid() || slot.slot() >= Cap_table::slot_count || options.pgid < -1)
        return -22;
    if (::access(program.c_str(), X_OK) != 0)
        return -2;
    std::error_code ec;
    std::string path = std::filesystem::absolute(program, ec).string();
    if (ec)
        return -22;
    int sv[2], ep[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return -12;
    Unique_fd mine(sv[0]), theirs(sv[1]);
    if (bootstrap_send(mine.get(), env) != 0)
        return -22;
    if (::pipe2(ep, O_CLOEXEC) < 0)
        return -12;
    Unique_fd err_read(ep[0]), err_write(ep[1]);

    std::promise<Started> promise;
    auto started_future = promise.get_future();
    auto parent = Cap_table::get().lookup(env.std_caps[static_cast<size_t>(Env_cap::parent)]);
    Exec_plan plan =
        make_plan(program, path, env, options, theirs.get(), err_write.release(), std::move(err_read));
    std::thread(watch, std::move(plan), std::move(parent), std::move(promise)).detach();
    Started s = started_future.get();
    if (s.error)
        return s.error;
    if (s.pidfd < 0) {
        ::kill(s.pid, SIGKILL);  // not reaped yet, so the pid is still this child
        return -12;
    }
    Cap_table::get().install(slot, std::make_shared<Task_object>(s.pid, share_fd(s.pidfd)), rights::all);
    return 0;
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
