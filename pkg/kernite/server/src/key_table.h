// The key table: the key block taken over from the boot page, the keys
// derived from it, the boot-state block, the built-in public key and the
// wrapped log key. It is built once, by the first successful init request,
// and published by its init flag; it is never rebuilt.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "boot_data.h"
#include "key_derivation.h"

namespace kernite {

using Key32 = std::array<uint8_t, derived_key_size>;

inline constexpr unsigned slot_key_count = 15;
inline constexpr uint32_t modulus_size = 256;
inline constexpr uint32_t log_key_blob_size = modulus_size;
// Room for the longest key an id names (the modulus).
inline constexpr uint32_t max_key_size = modulus_size;

// Key ids of the key service.
namespace key_id {
inline constexpr uint32_t rpmb = 1;
inline constexpr uint32_t master = 2;
inline constexpr uint32_t slot_first = 3;  // S1..S8: ids 3..10
inline constexpr uint32_t field_b = 11;
inline constexpr uint32_t modulus = 12;
inline constexpr uint32_t exponent = 13;
inline constexpr uint32_t boot_state = 14;
inline constexpr uint32_t chip_hw_code = 15;
inline constexpr uint32_t slot_second = 16;  // S9..S15: ids 16..22
inline constexpr uint32_t slot_x = 23;
inline constexpr uint32_t last = 23;
}  // namespace key_id

struct Seckey_table {
    Key_block keys;
    Key32 master{};
    std::array<Key32, slot_key_count> slot{};
    Key32 slot_x{};
    std::array<uint8_t, modulus_size> modulus{};
    std::array<uint8_t, 4> exponent_word{};
    Key32 boot_state{};
    // Held only between its derivation and its hand-over to the kernel;
    // never returned to any client.
    Key32 log_key{};
    // The boot parameter block inside the mapped page (read live).
    const uint8_t *boot_param = nullptr;
    std::array<uint8_t, log_key_blob_size> log_key_blob{};
    bool log_key_wrapped = false;
    std::atomic<uint32_t> init_flag{0};

    bool ready() const { return init_flag.load(std::memory_order_acquire) != 0; }
    uint32_t chip_hw_code() const;
    const uint8_t *device_data() const;
};

// The program's table.
Seckey_table &key_table();

// Init request: maps the page and builds the table from it. 0, or -38 when
// the page cannot be mapped or is refused, or the table is built already.
int init_key_table(Seckey_table &t, uint64_t page_pa, uint32_t size);

// Copies the key of that id to out (max_key_size bytes of room); its length,
// or 0 for an id that names no key.
uint32_t copy_key(const Seckey_table &t, uint32_t id, uint8_t *out);

// The key derived from K_master for a name of n bytes; the built-in name
// "kol_52" gives K_master itself.
void derive_named_key(const Seckey_table &t, const uint8_t *name, uint32_t n, Key32 &out);

// Whether a name is the one that gives K_master.
bool names_master_key(const uint8_t *name, uint32_t n);

}  // namespace kernite
