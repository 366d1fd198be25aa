// The normal world's driver commands: 0x40 initialises a driver, 0x45 calls
// it. The two TUI drivers (ids 0xa0, 0xa1) are services of the TUI driver TA
// that the capability manager hands out; every other id goes to the driver
// library. Failures are only logged; the entry is answered unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/cap.h"
#include "portico/nq_layout.h"

namespace portico {

using nq::Nq_entry;

// A TEE UUID as its 16 bytes in the UUID's field layout: time_low, time_mid
// and time_hi_and_version little-endian, then clock_seq_and_node.
using Tee_uuid_bytes = std::array<uint8_t, 16>;

// Results of search_capability.
inline constexpr uint32_t search_no_slot = 0xFFFF000C;
inline constexpr uint32_t search_not_found = 0xFFFF0008;

// Asks the capability manager for the service of kind of the TA uuid. 0 with
// the capability in *out (a slot of its own, which the caller frees);
// otherwise *out is left as it was.
uint32_t search_capability(Tee_uuid_bytes uuid, uint32_t kind, plat::Cap *out);

// The driver commands with their TUI slots: each holds the capability that
// the latest successful init of its id obtained.
class Driver_handlers {
public:
    Driver_handlers() = default;
    ~Driver_handlers();
    Driver_handlers(const Driver_handlers &) = delete;
    Driver_handlers &operator=(const Driver_handlers &) = delete;

    // Command 0x40: sub-command the driver id, param0 address, param1 size.
    void init(const Nq_entry &entry);
    // Command 0x45: sub-command the driver id.
    void call(const Nq_entry &entry);

    // A TUI driver: its id, the kind of the TUI driver TA's service, and
    // its slot.
    struct Tui_driver {
        uint32_t id;
        uint32_t kind;
        unsigned slot;
    };

private:
    class Tui_slot {
    public:
        // Stores cap, which the slot now owns, and lets go of the one before.
        void replace(plat::Cap cap);
        // A reference of its own to the capability held (invalid if none);
        // the caller frees it.
        plat::Cap take();
        void clear();

    private:
        std::mutex lock_;
        plat::Cap cap_ = plat::invalid_cap;
    };
    void init_tui(const Tui_driver &tui, uint64_t pa, uint32_t size);
    void call_tui(const Tui_driver &tui);
    Tui_slot &slot(const Tui_driver &tui);

    std::array<Tui_slot, 2> tui_slots_;
};

// The program's handlers of commands 0x40 and 0x45.
void driver_init(Nq_entry *entry);
void driver_call(Nq_entry *entry);

}  // namespace portico
