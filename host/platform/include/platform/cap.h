// Capability indexes and rights.
#pragma once

#include <cstdint>

namespace plat {

// A capability index: the slot number of the task's capability table shifted
// left by 12. Slot 0 is an ordinary slot; the invalid capability is a value of
// its own that names no slot.
class Cap {
public:
    static constexpr unsigned slot_shift = 12;
    static constexpr uint32_t invalid_raw = 0xFFFFFFFFu;

    constexpr Cap() = default;
    constexpr explicit Cap(uint32_t raw) : raw_(raw) {}
    static constexpr Cap from_slot(uint32_t slot) { return Cap(slot << slot_shift); }

    constexpr uint32_t raw() const { return raw_; }
    constexpr uint32_t slot() const { return raw_ >> slot_shift; }
    constexpr bool is_valid() const { return (raw_ & ((1u << slot_shift) - 1)) == 0; }

    friend constexpr bool operator==(Cap, Cap) = default;

private:
    uint32_t raw_ = invalid_raw;
};

inline constexpr Cap invalid_cap{};

// Rights of a capability item (first item word). `server` is the map flag that
// lets the receiver bind a thread to a gate (serve it).
namespace rights {
inline constexpr uint32_t read = 0x1;
inline constexpr uint32_t write = 0x2;
inline constexpr uint32_t special = 0x4;
inline constexpr uint32_t del = 0x8;
inline constexpr uint32_t all = 0xF;
inline constexpr uint32_t rw = read | write;
inline constexpr uint32_t rws = read | write | special;
inline constexpr uint32_t server = 0xE0;
}  // namespace rights

}  // namespace plat
