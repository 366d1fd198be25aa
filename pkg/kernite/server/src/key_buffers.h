// Key buffers: 4096-byte dataspaces shared with one client each, through
// which keys travel. A fixed table of them; a handle names a slot and the
// generation of its use, so a released handle never names a later buffer,
// and only the client that made a buffer can use its handle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "client_class.h"
#include "platform/cap.h"

namespace kernite {

inline constexpr uint32_t key_buffer_size = 4096;
inline constexpr unsigned key_buffer_slots = 64;

struct Key_owner {
    Client_class cls;
    int pid;  // the calling task
    friend bool operator==(const Key_owner &, const Key_owner &) = default;
};

struct Key_buffer {
    uint8_t *va = nullptr;
    uint32_t size = key_buffer_size;
    plat::Cap ds = plat::invalid_cap;
};

class Key_buffers {
public:
    // A new zeroed buffer attached in the server: its handle, or none when
    // the table is full or memory ran out.
    std::optional<uint32_t> create(const Key_owner &owner);
    // The owner's buffer of that handle, or null.
    Key_buffer *find(uint32_t handle, const Key_owner &owner);
    // Wipes, detaches and frees the buffer: 0, -12 when it cannot be released
    // (it stays usable), -38 for an unknown handle.
    int release(uint32_t handle, const Key_owner &owner);

private:
    struct Slot {
        bool used = false;
        uint32_t generation = 0;
        Key_owner owner{};
        Key_buffer buffer;
    };
    Slot *slot_of(uint32_t handle, const Key_owner &owner);
    std::array<Slot, key_buffer_slots> slots_{};
};

}  // namespace kernite
