// The named partitions of the RPMB area: a list of (name, first block, block
// count) looked up by all 128 name bytes.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

inline constexpr uint32_t partition_name_size = 128;

struct Store_partition {
    char name[partition_name_size];  // zero-padded
    uint32_t first_block;
    uint32_t block_count;
};

// The area's layout, in registration order.
namespace store_parts {
inline constexpr const char *info_area = "l1_virtual_secmgr_info";
inline constexpr const char *ctrl_area = "l1_virtual_secmgr_ctrl";
inline constexpr const char *ctrl_name = "_l1_secmgr_ctrl_name";
inline constexpr const char *ctrl_tainfo = "_l1_secmgr_ctrl_tainfo";
inline constexpr const char *ctrl_bind_info = "_l1_secmgr_ctrl_bind_info";
inline constexpr const char *ctrl_bind_data = "_l1_secmgr_ctrl_bind_data";
}  // namespace store_parts

struct Partition_row {
    const char *name;
    uint32_t first_block;
    uint32_t block_count;
};
extern const Partition_row store_partition_rows[];
extern const uint32_t store_partition_row_count;

class Partition_table {
public:
    // The new entry; null for a name longer than 127 bytes.
    const Store_partition *add_partition(const char *name, uint32_t first_block, uint32_t block_count);
    // First block of the first entry of that name, or -1.
    int64_t get_partition_start(const char *name) const;
    size_t size() const;

private:
    mutable std::mutex lock_;
    std::list<Store_partition> entries_;
};
