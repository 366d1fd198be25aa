// The gate's four services, each served by a thread of its own, and the
// state they share with the queue handlers.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/event.h"

namespace portico {

// In table order.
enum class Service : unsigned { vfs, msg, drm, reetime };
inline constexpr unsigned service_count = 4;

struct Service_thread {
    explicit Service_thread(Service id);
    Service_thread(const Service_thread &) = delete;
    Service_thread &operator=(const Service_thread &) = delete;

    const Service id;
    const char *const name;  // the initial capability served
    // Released at rest; taken while the service waits for the normal world.
    plat::Event reply_event;
    // Released by the thread once its registration is done or has failed.
    plat::Event start_event;
    // "TZ_vfs": address and size of the file-service memory. "TZ_reetime":
    // seconds and microseconds of the last time reply.
    std::atomic<uint64_t> value_a{0};
    std::atomic<uint64_t> value_b{0};
    // "TZ_vfs": 1 once the file-service memory is known.
    std::atomic<uint64_t> ready{0};
    // Cookie of the request to the normal world in flight, 0 when none; a
    // reply with any other cookie is stale.
    std::atomic<uint64_t> awaited_cookie{0};
    std::atomic<uint32_t> sequence{0};
};

// The program's service of that id; it exists before its thread runs.
Service_thread &service_thread(Service id);

// Starts the four service threads in table order, each after the previous
// one has registered or given up. 0; raises the platform's runtime error
// "creating server thread" when a thread cannot be made.
int start_services();

}  // namespace portico
