// Threads that run for the life of the program.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "platform/runtime_error.h"

namespace portico {

// Starts body on a thread of its own; raises the platform's runtime error
// "creating server thread" when the thread cannot be made.
template <class Body>
void start_detached(Body &&body)
{
    constexpr int no_memory = -12;
    try {
        std::thread(std::forward<Body>(body)).detach();
    } catch (const std::system_error &) {
        throw plat::Runtime_error(no_memory, "creating server thread");
    }
}

}  // namespace portico
