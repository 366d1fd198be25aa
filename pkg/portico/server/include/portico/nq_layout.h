// The queue memory that the gate shares with the normal world: three
// single-producer rings of 64-byte entries, each part starting with a 64-byte
// header. Both sides read and write it only through these helpers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "vkbytes/byte_order.h"

namespace portico::nq {

// Parts of the queue memory, at offsets 0, P and 2P.
enum Part : unsigned { requests = 0, outgoing = 1, replies = 2 };
inline constexpr unsigned part_count = 3;

inline constexpr uint32_t header_size = 64;
inline constexpr uint32_t entry_size = 64;
// Header fields (u64, little-endian): slot count, written by the normal world
// in every part; producer index, the slot the producer writes next.
inline constexpr uint32_t off_slot_count = 8;
inline constexpr uint32_t off_producer = 16;

// Commands of the entries.
enum Command : uint64_t {
    driver_init = 0x40,
    trigger = 0x41,
    core_tee = 0x42,
    client_api = 0x43,
    ree_reply = 0x44,
    driver_call = 0x45,
    config = 0x47,
};
// Sub-commands of the gate's own requests (command 0x44) and their replies.
inline constexpr uint64_t sub_ree_time = 7;
inline constexpr uint64_t sub_doorbell = 8;
// Sub-command of command 0x41 that hands over the file-service memory.
inline constexpr uint64_t sub_file_service = 8;

struct Nq_entry {
    uint64_t command = 0;
    uint64_t sub_command = 0;
    uint64_t cookie = 0;
    uint64_t param0 = 0;
    uint64_t param1 = 0;
    uint64_t param2 = 0;
    std::array<uint8_t, 16> unused{};  // carried through unchanged
    friend bool operator==(const Nq_entry &, const Nq_entry &) = default;
};
static_assert(6 * sizeof(uint64_t) + sizeof(Nq_entry::unused) == entry_size,
              "the six words and the unused bytes");

// Decodes a private copy of a slot.
inline Nq_entry load_entry(const std::array<uint8_t, entry_size> &b)
{
    Nq_entry e;
    e.command = vkbytes::load_le64(&b[0]);
    e.sub_command = vkbytes::load_le64(&b[8]);
    e.cookie = vkbytes::load_le64(&b[16]);
    e.param0 = vkbytes::load_le64(&b[24]);
    e.param1 = vkbytes::load_le64(&b[32]);
    e.param2 = vkbytes::load_le64(&b[40]);
    for (unsigned i = 0; i < e.unused.size(); ++i)
        e.unused[i] = b[48 + i];
    return e;
}

inline std::array<uint8_t, entry_size> store_entry(const Nq_entry &e)
{
    std::array<uint8_t, entry_size> b{};
    vkbytes::store_le64(&b[0], e.command);
    vkbytes::store_le64(&b[8], e.sub_command);
    vkbytes::store_le64(&b[16], e.cookie);
    vkbytes::store_le64(&b[24], e.param0);
    vkbytes::store_le64(&b[32], e.param1);
    vkbytes::store_le64(&b[40], e.param2);
    for (unsigned i = 0; i < e.unused.size(); ++i)
        b[48 + i] = e.unused[i];
    return b;
}

// A header word of the part at part: each read is a fresh copy, ordered
// after the other side's writes that preceded it; a write is ordered after
// the slot writes before it.
inline uint64_t read_header_word(const uint8_t *part, uint32_t offset)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    uint8_t b[8];
    std::memcpy(b, part + offset, sizeof b);
    return vkbytes::load_le64(b);
}

inline void write_header_word(uint8_t *part, uint32_t offset, uint64_t v)
{
    uint8_t b[8];
    vkbytes::store_le64(b, v);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(part + offset, b, sizeof b);
}

inline constexpr uint32_t slot_offset(uint64_t index)
{
    return header_size + static_cast<uint32_t>(index) * entry_size;
}

// Copies slot index of the part out once, then decodes the private copy.
inline Nq_entry read_slot(const uint8_t *part, uint64_t index)
{
    std::array<uint8_t, entry_size> copy;
    std::atomic_thread_fence(std::memory_order_acquire);
    std::memcpy(copy.data(), part + slot_offset(index), copy.size());
    return load_entry(copy);
}

inline void write_slot(uint8_t *part, uint64_t index, const Nq_entry &e)
{
    const auto bytes = store_entry(e);
    std::memcpy(part + slot_offset(index), bytes.data(), bytes.size());
}

// Smallest part that holds a header and two slots.
inline constexpr uint32_t min_part_size = header_size + 2 * entry_size;

// The part size P of queue memory of size bytes: a third of it (the rest
// stays unused). None when the memory is larger than its 32-bit mapping can
// be, or a part could not hold a header and two slots.
inline std::optional<uint32_t> part_size(uint64_t size)
{
    if (size > UINT32_MAX)
        return std::nullopt;
    const auto p = static_cast<uint32_t>(size / part_count);
    if (p < min_part_size)
        return std::nullopt;
    return p;
}

// The most slots a part of part_size bytes holds.
inline constexpr uint64_t max_slot_count(uint32_t part_size)
{
    return part_size < header_size ? 0 : (part_size - header_size) / entry_size;
}

// The gate's build identification at queue-memory offset 0: a u32 length,
// then the text. It overlaps part 0's header, which the normal world writes
// again once the gate reports the queues set up.
inline constexpr uint32_t build_id_length = 94;
inline constexpr uint32_t build_id_end = 4 + build_id_length;

}  // namespace portico::nq
