#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include "cap_table.h"
#include "objects.h"
#include "platform/irq.h"
#include "unique_fd.h"

namespace plat {
namespace {

using namespace detail;

// What an interrupt thread works with. Shared with its handle, so that a
// thread whose handle is already freed can still finish.
struct Irq_waiter {
    std::shared_ptr<Irq_object> irq;
    Unique_fd stop;  // an eventfd, raised when the handle is released
    void (*handler)(void *);
    void *arg;
};

// Waits for the next interrupt (true, taken) or the stop (false).
bool next_interrupt(const Irq_waiter &w)
{
    for (;;) {
        pollfd p[2] = {{w.irq->fd(), POLLIN, 0}, {w.stop.get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (p[1].revents)
            return false;
        eventfd_t n;
        if (::read(w.irq->fd(), &n, sizeof n) == sizeof n)
            return true;  // else another waiter took it
    }
}

void serve_interrupts(std::shared_ptr<Irq_waiter> w)
{
    while (next_interrupt(*w))
        w->handler(w->arg);
}

}  // namespace

struct Irq_handle {
    std::shared_ptr<Irq_waiter> waiter;
    std::thread thread;
};

Irq_handle *irq_request(Cap irq, void (*handler)(void *), void *arg, int, unsigned)
{
    auto obj = Cap_table::get().lookup_as<Irq_object>(irq);
    Unique_fd stop(::eventfd(0, EFD_CLOEXEC));
    if (!obj || !handler || !stop.valid())
        return nullptr;
    auto handle = std::make_unique<Irq_handle>();
    handle->waiter = std::make_shared<Irq_waiter>(Irq_waiter{std::move(obj), std::move(stop), handler, arg});
    try {
        handle->thread = std::thread(serve_interrupts, handle->waiter);
    } catch (const std::system_error &) {
        return nullptr;
    }
    return handle.release();
}

int irq_release(Irq_handle *handle)
{
    if (!handle)
        return -22;
    eventfd_write(handle->waiter->stop.get(), 1);
    if (handle->thread.get_id() == std::this_thread::get_id())
        handle->thread.detach();
    else
        handle->thread.join();
    delete handle;
    return 0;
}

}  // namespace plat
