/*
 * Keeps one IPC state per thread, made on first use, and hands out its parts. The main thread is
 * special: its receive point is process-wide and its capability comes from env(). Other threads
 * create their own when first asked, and the destructor frees the capability slot at thread exit.
 */
#include "thread_state.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "cap_table.h"
#include "gate.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/ipc.h"

namespace plat::detail {
namespace {

bool is_main_thread()
{
    // On Linux the thread id equals the process id only in the main thread.
    return ::gettid() == ::getpid();
}

}  // namespace

Thread_state::~Thread_state()
{
    cap_free(cap);
}

Thread_state &thread_state()
{
    thread_local Thread_state ts;
    return ts;
}

std::shared_ptr<Receive_point> main_receive_point()
{
    // Never destroyed: other threads may still use it while the process exits.
    static auto *rp = new std::shared_ptr<Receive_point>(std::make_shared<Receive_point>());
    return *rp;
}

std::shared_ptr<Receive_point> this_receive_point()
{
    Thread_state &ts = thread_state();
    if (!ts.rp)
        ts.rp = is_main_thread() ? main_receive_point() : std::make_shared<Receive_point>();
    return ts.rp;
}

}  // namespace plat::detail

namespace plat {

using namespace detail;

Utcb &utcb()
{
    return thread_state().utcb;
}

void set_rcv_cap(Cap slot)
{
    Utcb &u = utcb();
    // Clears windows set earlier, so that only the first one names a slot.
    u.br = {};
    u.br[0] = Rcv_window::for_cap(slot);
}

Cap this_thread_cap()
{
    if (is_main_thread())
        return env().main_thread();
    Thread_state &ts = thread_state();
    if (!ts.cap.is_valid())
        ts.cap =
            Cap_table::get().install_new(std::make_shared<Thread_object>(this_receive_point()), rights::all);
    return ts.cap;
}

}  // namespace plat
