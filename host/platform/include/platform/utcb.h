// The per-thread user control block: message registers, receive windows and
// the error code of the last failed IPC.
#pragma once

#include <array>
#include <cstdint>

#include "platform/cap.h"

namespace plat {

// Where an incoming item lands: a capability slot, or (for a dataspace map
// item) 2^order bytes at va inside an area reserved with the region manager.
struct Rcv_window {
    enum class Kind : uint8_t { none, cap, mem };
    Kind kind = Kind::none;
    Cap slot;
    uintptr_t va = 0;
    unsigned order = 0;

    static Rcv_window for_cap(Cap slot) { return {Kind::cap, slot, 0, 0}; }
    static Rcv_window for_mem(uintptr_t va, unsigned order) { return {Kind::mem, invalid_cap, va, order}; }
};

struct Utcb {
    static constexpr unsigned mr_count = 64;
    static constexpr unsigned max_windows = 4;

    // Message registers. An item occupies two words behind the data words:
    // {rights | map flags, capability index}.
    uint32_t mr[mr_count] = {};
    // Receive windows, used in order by the items of the next message this
    // thread receives; a window of kind none ends the list. Every receive
    // consumes them (they are cleared afterwards).
    std::array<Rcv_window, max_windows> br{};
    // Error code of the last IPC whose tag carries the error flag.
    unsigned error = 0;
};

// The calling thread's UTCB.
Utcb &utcb();

// Sets one capability window for the next receive of this thread.
void set_rcv_cap(Cap slot);

}  // namespace plat
