/*
 * Passes status words to the main thread until an atomic flag closes start-up; from then on a
 * sender gets an empty result and its message registers stay untouched.
 */
#include "startup_status.h"

#include <atomic>

#include "platform/env.h"
#include "platform/ipc.h"

namespace portico {
namespace {

std::atomic<bool> closed{false};

}  // namespace

std::optional<int> send_startup_status(uint32_t word)
{
    if (closed.load(std::memory_order_acquire))
        return std::nullopt;
    plat::utcb().mr[0] = word;
    const plat::Msgtag tag = plat::send(plat::env().main_thread(), plat::Msgtag(0, 1));
    return plat::ipc_result(tag);
}

void close_startup_status()
{
    closed.store(true, std::memory_order_release);
}

}  // namespace portico
