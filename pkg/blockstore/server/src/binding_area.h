// The binding area: which range of the per-TA pool belongs to which TA, kept
// in the RPMB partition "l1_sst_mgr" so that a TA finds its data after a
// restart. A head block (two magics, the version, the block of entry 0),
// then 50 entries of one block each; stored raw through the block functions
// of the RPMB mode (authenticated in eMMC mode, never encrypted).
//
// Writes keep the area consistent across power cuts: a fresh area is
// written entries first and head last, so a cut leaves a head that does not
// match and the area is made again; an entry is one block, written whole or
// not at all.
#pragma once

#include <array>
#include <cstdint>

#include "partition_table.h"
#include "rpmb_pool.h"

namespace blockstore {

struct Storage;

inline constexpr uint32_t binding_magic_hi = 0x380f99c6;
inline constexpr uint32_t binding_magic_lo = 0xa7fc5efa;
inline constexpr uint32_t binding_version = 1;
inline constexpr uint32_t binding_entry_count = 50;
inline constexpr uint32_t uuid_size = 16;

struct binding_entry {
    uint32_t flag = 0;  // bit 0 valid
    uint8_t uuid[uuid_size] = {};
    uint32_t rpmb_start = 0;  // bytes
    uint32_t rpmb_size = 0;
    bool valid() const { return (flag & 1u) != 0; }
};

struct Binding_area {
    bool loaded = false;
    // False while the area lives in memory only (the device's key is not
    // programmed, so nothing can be written into any range yet).
    bool persisted = false;
    partition_entry mgr;         // "l1_sst_mgr"
    partition_entry pool_entry;  // "l1_tee_dynamic"
    uint32_t info_start_blk = 0;
    std::array<binding_entry, binding_entry_count> entries{};
    rpmb_pool pool{};
};

// Loads the area on first use (0x100): the two partitions, the device, the
// head (a head that does not match makes a fresh area), the entries and the
// pool with the range of every valid entry reserved; an entry outside the
// pool or over another one is logged and dropped. While the device's key is
// not programmed the area lives in memory only. 0, -2 (a partition
// missing), -1 (device), -12 (pool), or a failing read's result.
int init_binding_info(Storage &s);

// Writes entry slot to the device: 0, or -1 when it was not confirmed. An
// area in memory only is changed in memory.
int update_sst_binding_area(Storage &s, uint32_t slot);

// After the key was programmed: writes the area kept in memory to the
// device. A head on the device that matches keeps the area; its entries that
// differ from valid ones in memory are written. Otherwise every entry, then
// the head. 0 or the first failing result.
int sst_write_binding_info(Storage &s);

// Block layout of the head and the entries.
void encode_binding_head(uint32_t info_start_blk, uint8_t block[256]);
bool binding_head_matches(const uint8_t block[256]);
void encode_binding_entry(const binding_entry &e, uint8_t block[256]);
binding_entry decode_binding_entry(const uint8_t block[256]);

}  // namespace blockstore
