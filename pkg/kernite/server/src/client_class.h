// Who may ask the key service for what. Each class of client reaches the
// service through a gate of its own, and the gate alone decides the class:
// the gate hands over the boot page, the storage server takes the RPMB key
// and keys derived from names, TAs take the slot keys and the public boot
// data. No TA receives K_master, K_log or the RPMB key.
#pragma once

#include <array>
#include <cstdint>

namespace kernite {

enum class Client_class : unsigned { gate, storage, ta };
inline constexpr unsigned client_class_count = 3;

// Opcodes of "TZ_key".
namespace key_op {
inline constexpr uint32_t init = 1;
inline constexpr uint32_t new_buffer = 2;
inline constexpr uint32_t get_key = 3;
inline constexpr uint32_t release_buffer = 4;
inline constexpr uint32_t derive = 5;
inline constexpr uint32_t write_log_key = 0xfead;
}  // namespace key_op

struct Class_policy {
    const char *gate_name;  // the initial capability the class's gate is
    bool init;              // the boot page's hand-over (accepted once)
    bool write_log_key;
    bool buffers;  // key buffers, and the key ids below through them
    bool derive;
    uint32_t key_ids;  // bit n: key id n may be read
};

const Class_policy &policy(Client_class c);

// Whether the class may send the opcode, and read the key of that id.
bool allows_op(Client_class c, uint32_t opcode);
bool allows_key(Client_class c, uint32_t id);

}  // namespace kernite
