// The partition table: one entry per row of the partition file, filled at
// start-up and never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "blockstore/pipe_protocol.h"

namespace blockstore {

inline constexpr uint32_t partition_max = 40;
inline constexpr size_t partition_name_size = 40;

// Access values.
namespace access {
inline constexpr uint8_t ro = 4;
inline constexpr uint8_t rw = 5;
inline constexpr uint8_t write_bit = 0x1;
inline constexpr uint8_t read_bit = 0x4;
}  // namespace access

// The only block size of RPMB partitions; their starts are byte offsets.
inline constexpr uint32_t rpmb_block_size = 0x100;
// RPMB addresses are 16-bit block numbers.
inline constexpr uint64_t rpmb_address_blocks = 0x10000;

// The binding area and the per-TA pool: in the table, never served by a gate.
inline constexpr std::string_view binding_area_name = "l1_sst_mgr";
inline constexpr std::string_view ta_pool_name = "l1_tee_dynamic";
// The keymaster's and the gatekeeper's shared directory, and the
// keymaster's own; only these are given the root-of-trust data.
inline constexpr std::string_view keymaster_shared_name = "kol_58";
inline constexpr std::string_view keymaster_dir_name = "sst_l2_km";

struct partition_entry {
    char name[partition_name_size] = {};  // NUL-terminated
    uint8_t level = 0;
    uint8_t index = 0;  // the partition's pipe id
    uint32_t block_size = 0;
    uint32_t start = 0;  // bytes
    uint32_t count = 0;  // blocks
    uint32_t size = 0;   // count * block size
    uint8_t access = 0;
    uint8_t valid = 0;

    std::string_view name_view() const;
};

struct partition_table {
    std::array<partition_entry, partition_max> entries{};
    uint32_t count = 0;
};

// A name-to-value table ended by an empty name.
struct name_value {
    const char *name;
    uint8_t value;
};
inline constexpr name_value level_names[] = {{"rpmb", level::rpmb}, {"vfs", level::vfs}, {"", 0}};
inline constexpr name_value access_names[] = {{"ro", access::ro}, {"rw", access::rw}, {"", 0}};

// The value of the name that equals text exactly, or 0xFF.
uint8_t lookup_name_value(const name_value *table, std::string_view text);

// Copies the first valid entry of that exact name; 0, or -1 when none has it.
int find_partition_by_name(const partition_table &table, std::string_view name, partition_entry *out);

// Reads the partition file through the configuration reader into the
// table. A configuration that cannot be served as a whole (a number that is
// not hexadecimal or passes 32 bits, a size that passes 32 bits, an RPMB
// row whose block size is not 0x100, whose start is not a whole block or
// that passes the 16-bit block addresses, RPMB rows that overlap, two rows of
// one name, a name that derives the key service's master or log key) leaves
// the table empty.
void parse_partition_file(partition_table &table);

}  // namespace blockstore
